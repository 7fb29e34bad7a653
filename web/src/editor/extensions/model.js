// The extension screen's pure pieces: reading a catalogue, naming the folder
// a repository is cloned into, the form a node's declared inputs make, the
// values that form sends, progress records and the media files a result
// names. No host calls here (tests run it under node).

export const DEFAULT_CATALOGUE_URL = 'https://fennlow.github.io/extensions/catalogue.json';

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v) => (typeof v === 'string' ? v : v == null ? '' : String(v));

/**
 * The folder a repository is cloned into: the last path component of the
 * address without ".git". Answers null for an address that names no usable
 * folder (empty, ".", "..", or with characters a folder name cannot hold).
 * A local folder works the same (a path or a file:// address, whose escapes
 * are decoded).
 */
export function repoFolderName(url) {
  const local = /^file:\/\//i.test(text(url).trim());
  const trimmed = text(url).trim().replace(/[?#].*$/, '').replace(/[/\\]+$/, '');
  let last = trimmed.split(/[/\\:]/).pop() ?? '';
  if (local) {
    try {
      last = decodeURIComponent(last);
    } catch {
      return null;
    }
  }
  return folderName(last.replace(/\.git$/i, ''));
}

/** `name` when it is one plain folder name (no separators, not "." or "..", no leading "-"); else null. */
export function folderName(name) {
  const n = text(name).trim();
  if (!n || n === '.' || n === '..' || /[\u0000-\u001f/\\<>:"|?*]/.test(n) || n.startsWith('-')) return null;
  return n;
}

/**
 * A catalogue is a list of entries, either the JSON array itself or under
 * `extensions` (or `plugins`). Each entry needs a repository address and
 * a usable folder name (its `id`, else from the address); other entries
 * are dropped. Throws an Error with `code` for a body
 * that is no catalogue at all.
 */
export function parseCatalogue(json) {
  const list = Array.isArray(json) ? json : isObject(json) ? (json.extensions ?? json.plugins) : undefined;
  if (!Array.isArray(list)) {
    const e = new Error('no extension list');
    e.code = 'not_catalogue';
    throw e;
  }
  const entries = [];
  const seen = new Set();
  for (const raw of list) {
    if (!isObject(raw)) continue;
    const repository = text(raw.repository ?? raw.repo ?? raw.url ?? raw.github).trim();
    if (!repository) continue;
    // The folder comes from outside: only a plain name is taken.
    const folder = raw.id == null || raw.id === '' ? repoFolderName(repository) : folderName(raw.id);
    if (!folder || seen.has(folder)) continue;
    seen.add(folder);
    entries.push({
      id: folder,
      name: text(raw.name).trim() || folder,
      description: text(raw.description),
      author: text(raw.author),
      version: text(raw.version),
      repository,
    });
  }
  return entries;
}

const PATH_KINDS = { IMAGE_PATH: 'image', VIDEO_PATH: 'video', AUDIO_PATH: 'audio', FILE_PATH: 'any', PATH: 'any' };

export const MEDIA_KINDS = {
  image: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'tif', 'tiff'],
  video: ['mp4', 'mov', 'mkv', 'webm', 'avi', 'm4v'],
  audio: ['wav', 'mp3', 'flac', 'ogg', 'opus', 'm4a', 'aac'],
};

function field(name, declared, required) {
  const [type, options] = Array.isArray(declared)
    ? [declared[0], isObject(declared[1]) ? declared[1] : {}]
    : [declared, {}];
  const base = { name, required, label: text(options.label) || name, tooltip: text(options.tooltip) };
  if (Array.isArray(type)) {
    const choices = type.map(text);
    const def = choices.includes(text(options.default)) ? text(options.default) : choices[0] ?? '';
    return { ...base, kind: 'choice', choices, default: def };
  }
  const upper = text(type).toUpperCase();
  if (upper === 'INT' || upper === 'FLOAT') {
    const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);
    const min = num(options.min);
    const max = num(options.max);
    const step = num(options.step) ?? (upper === 'INT' ? 1 : undefined);
    let def = num(options.default) ?? min ?? 0;
    if (max !== undefined && def > max) def = max;
    return { ...base, kind: 'number', integer: upper === 'INT', min, max, step, default: def };
  }
  if (upper === 'BOOLEAN' || upper === 'BOOL') return { ...base, kind: 'boolean', default: options.default === true };
  if (upper in PATH_KINDS) return { ...base, kind: 'path', media: PATH_KINDS[upper], default: text(options.default) };
  return { ...base, kind: 'text', type: upper || 'STRING', multiline: options.multiline === true, default: text(options.default) };
}

/**
 * The form fields of a node's declared inputs (what its INPUT_TYPES()
 * answers): `{required: {name: input}, optional: {...}}`, or a flat object of
 * inputs. An input is a type name or `[type, options]`; the type is STRING,
 * INT, FLOAT, BOOLEAN, IMAGE_PATH, VIDEO_PATH, AUDIO_PATH, FILE_PATH, or a
 * list of choices. Unknown types become text fields.
 */
export function formFields(inputs) {
  if (!isObject(inputs)) return [];
  const grouped = isObject(inputs.required) || isObject(inputs.optional);
  const groups = grouped ? [[inputs.required, true], [inputs.optional, false]] : [[inputs, true]];
  const fields = [];
  for (const [group, required] of groups) {
    if (!isObject(group)) continue;
    for (const [name, declared] of Object.entries(group)) fields.push(field(name, declared, required));
  }
  return fields;
}

export function defaultValues(fields) {
  return Object.fromEntries(fields.map((f) => [f.name, f.default]));
}

/**
 * Checks the form's values and converts them to what the node receives.
 * Answers {inputs, errors}: errors maps a field name to {key, params} for
 * the locale table. An empty optional field is left out so the node's own
 * default applies.
 */
export function collectInputs(fields, values) {
  const inputs = {};
  const errors = {};
  for (const f of fields) {
    const v = values[f.name];
    if (f.kind === 'number') {
      const n = typeof v === 'number' ? v : text(v).trim() === '' ? NaN : Number(v);
      if (!Number.isFinite(n)) {
        if (!f.required && text(v).trim() === '') continue;
        errors[f.name] = { key: 'ext_error_number' };
      } else if (f.integer && !Number.isInteger(n)) errors[f.name] = { key: 'ext_error_integer' };
      else if (f.min !== undefined && n < f.min) errors[f.name] = { key: 'ext_error_min', params: { min: f.min } };
      else if (f.max !== undefined && n > f.max) errors[f.name] = { key: 'ext_error_max', params: { max: f.max } };
      else inputs[f.name] = n;
    } else if (f.kind === 'boolean') {
      inputs[f.name] = v === true;
    } else if (f.kind === 'choice') {
      if (!f.choices.includes(v)) errors[f.name] = { key: 'ext_error_choice' };
      else inputs[f.name] = v;
    } else {
      const s = text(v);
      if (s.trim() === '') {
        if (f.required && f.kind === 'path') errors[f.name] = { key: 'ext_error_required' };
        else if (f.required) inputs[f.name] = s;
        continue;
      }
      inputs[f.name] = f.kind === 'path' ? s.trim() : s;
    }
  }
  return { inputs, errors };
}

/** The kind of media a path names by its extension: image, video, audio or null. */
export function mediaKind(path) {
  const m = /\.([a-z0-9]+)$/i.exec(text(path));
  if (!m) return null;
  const ext = m[1].toLowerCase();
  for (const [kind, list] of Object.entries(MEDIA_KINDS)) if (list.includes(ext)) return kind;
  return null;
}

const isAbsolute = (p) => p.startsWith('/') || /^[A-Za-z]:[\\/]/.test(p);

/** Absolute media file paths a node's result names (the result itself, or values up to two levels inside it). */
export function mediaPaths(result) {
  const found = [];
  const visit = (v, depth) => {
    if (typeof v === 'string') {
      if (isAbsolute(v) && !v.includes('\n') && mediaKind(v) && !found.includes(v)) found.push(v);
    } else if (depth < 2 && Array.isArray(v)) v.forEach((x) => visit(x, depth + 1));
    else if (depth < 2 && isObject(v)) Object.values(v).forEach((x) => visit(x, depth + 1));
  };
  visit(result, 0);
  return found;
}

/** A result as text: strings as they are, anything else as indented JSON. */
export function resultText(result) {
  if (typeof result === 'string') return result;
  if (result === undefined) return '';
  return JSON.stringify(result, null, 2);
}

/**
 * The gateway's answer to /execute as one outcome:
 * {state: 'done'|'cancelled'|'failed', result?, message, traceback}.
 */
export function executeOutcome(answer) {
  const data = isObject(answer) && isObject(answer.data) ? answer.data : null;
  if (!data) return { state: 'failed', message: resultText(answer), traceback: '' };
  if (data.success === 1 || data.success === true) return { state: 'done', result: data.result, message: text(data.message), traceback: '' };
  const message = text(data.message);
  if (message === 'Task cancelled by user' && !data.traceback) return { state: 'cancelled', message, traceback: '' };
  return { state: 'failed', message, traceback: text(data.traceback) };
}

/**
 * A `python-event` payload as progress {message, value} when it is a
 * progress record of the extension `pluginId` (the last component of the
 * record's plugin_path); else null. `value` is a percentage clamped to
 * 0..100, or null for "no figure".
 */
export function progressOf(payload, pluginId) {
  if (!isObject(payload) || payload.event !== 'python-progress' || !isObject(payload.data)) return null;
  const { message, value, plugin_path: where } = payload.data;
  if (pluginId && typeof where === 'string') {
    const tail = where.replace(/[\\/]+$/, '').split(/[\\/]/).pop();
    if (tail !== pluginId) return null;
  }
  const n = typeof value === 'number' && Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : null;
  return { message: text(message), value: n };
}

/** The installed list (get_python_plugins' object) as rows sorted by name. */
export function installedRows(list) {
  const plugins = isObject(list?.plugins) ? list.plugins : {};
  const errors = isObject(list?.errors) ? list.errors : {};
  return Object.entries(plugins)
    .filter(([, p]) => isObject(p))
    .map(([id, p]) => ({
      id,
      name: text(p.name) || id,
      version: text(p.version),
      author: text(p.author),
      // An extension that failed to load has the placeholder category "Error".
      category: p.error ? '' : [text(p.category), text(p.sub_category)].filter((c) => c && c !== 'Other').join(' / '),
      description: text(p.description),
      path: text(p.path),
      isGit: p.is_git === true,
      error: p.error ? text(p.error) : '',
      pastError: !p.error && errors[id] ? text(errors[id]) : '',
    }))
    .sort((a, b) => a.name.localeCompare(b.name));
}
