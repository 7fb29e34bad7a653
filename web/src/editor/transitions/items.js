// Saved transition items (the transition editor writes them as JSON files
// in <user data>/Transition/) and the built-in transitions: reading an item,
// where its preview may come from, and the rules the library lists them by.
// No page or host calls here, so the rules run under `node --test`.

export const TRANSITION_FOLDER = 'Transition';
/** What a library entry carries while it is dragged onto the timeline. */
export const TRANSITION_MIME = 'application/x-fennlow-transition';
/** The built-ins' animated previews, shipped with the page. */
export const BUILTIN_PREVIEW_DIR = 'resource/images/transitions';

/** The renderer's built-ins, for pages without a GPU renderer (same ids, keys and names). */
export const BUILTINS = [
  { id: '0', key: 'T000-crossfade', name: '交叉溶解', desc: '经典混合过渡', is_private: false },
  { id: '1', key: 'T001-blinds', name: '百叶窗', desc: '条状推扫', is_private: false },
  { id: '2', key: 'T002-grid', name: '渐显网格', desc: '伪随机网格出现', is_private: false },
  { id: '3', key: 'T003-fade', name: '纯黑转场', desc: '影视过黑场', is_private: false },
];

/** Built-in records in id order, each with its preview URL. */
export function builtinEntries(types) {
  return [...types]
    .filter((t) => !t.is_private)
    .sort((a, b) => Number(a.id) - Number(b.id) || String(a.id).localeCompare(String(b.id)))
    .map((t) => ({
      id: String(t.id),
      key: String(t.key),
      name: String(t.name),
      desc: String(t.desc ?? ''),
      preview: { kind: 'image', url: `${BUILTIN_PREVIEW_DIR}/${t.key}.webp` },
    }));
}

/**
 * The preview file named by an item's `image_src`, as a plain file name
 * inside the Transition folder: only the last component is used, whatever
 * folders the text names, so an item cannot point the page at any other
 * file. Null when nothing usable is left.
 */
export function previewFileName(imageSrc) {
  if (typeof imageSrc !== 'string') return null;
  const name = imageSrc.slice(Math.max(imageSrc.lastIndexOf('/'), imageSrc.lastIndexOf('\\')) + 1);
  if (name === '' || name === '.' || name === '..' || name.includes('\0') || /^[A-Za-z]:/.test(name)) return null;
  return name;
}

export function previewKind(fileName) {
  return /\.(webm|mp4|mov)$/i.test(fileName) ? 'video' : 'image';
}

function text(v) {
  return typeof v === 'string' ? v : v == null ? '' : String(v);
}

/**
 * Reads one saved item. Answers {item, error}: `item` is the parsed record
 * (null when the text is not an item), `error` a sentence for the list.
 */
export function parseItem(source) {
  let item;
  try {
    item = JSON.parse(source);
  } catch (e) {
    return { item: null, error: `不是有效的转场文件: ${e.message}` };
  }
  if (item === null || typeof item !== 'object' || Array.isArray(item)) {
    return { item: null, error: '不是有效的转场文件: 内容不是对象' };
  }
  if (typeof item.id !== 'string' || item.id.trim() === '') return { item, error: '转场文件缺少 id' };
  if (typeof item.shader_src !== 'string' || item.shader_src.trim() === '') return { item, error: '转场文件缺少着色器代码 (shader_src)' };
  return { item, error: '' };
}

/**
 * The library entry of a saved item read from `file` (its JSON path) in
 * `folder`. `taken` maps the ids already listed to their files: an id
 * that a built-in or an earlier file holds is listed with an error and not
 * registered, so it cannot replace another transition. `toURL(path)` makes
 * the page URL of a local file.
 */
export function userEntry(file, source, folder, taken, toURL) {
  const { item, error } = parseItem(source);
  const fileName = file.slice(Math.max(file.lastIndexOf('/'), file.lastIndexOf('\\')) + 1);
  const entry = {
    id: item ? text(item.id) : '',
    key: item ? text(item.key) || text(item.id) : '',
    name: item ? text(item.name) || text(item.id) || fileName : fileName,
    author: item ? text(item.author) : '',
    version: item ? text(item.version) : '',
    file,
    fileName,
    item,
    preview: null,
    error,
    status: error ? 'error' : 'pending',
  };
  if (item) {
    const preview = previewFileName(item.image_src);
    if (preview) entry.preview = { kind: previewKind(preview), url: toURL(`${folder}/${preview}`) };
  }
  if (!error) {
    const holder = taken.get(entry.id);
    if (holder) {
      entry.error = holder === 'builtin' ? `转场 ID 与内置转场相同: ${entry.id}` : `转场 ID 重复: ${entry.id}（已由 ${holder} 使用）`;
      entry.status = 'error';
    } else {
      taken.set(entry.id, fileName);
    }
  }
  return entry;
}
