// The transition editor's fixed values and the pure rules behind it: the
// shader template, identifiers and file names of saved items, the preview
// scene, the time texts and the error lines named in a compile error.

/** Length of the preview animation (and of the recorded clip's animation). */
export const PREVIEW_MS = 2000;
/** The recorder runs this much longer so the last frame is in the clip. */
export const RECORD_TAIL_MS = 200;
export const PREVIEW_WIDTH = 640;
export const PREVIEW_HEIGHT = 360;
export const RECORD_FPS = 30;
/** A manual compile keeps its spinner at least this long. */
export const MIN_COMPILE_MS = 800;
export const AUTO_PLAY_DELAY_MS = 200;

/** The renderer's custom transition slot and the preview's target and textures. */
export const CUSTOM_SLOT = '99';
export const SANDBOX = 'sandbox';
export const IMAGE_A = 'sandbox_image_a';
export const IMAGE_B = 'sandbox_image_b';
/** Sub-folder of the user-data directory holding saved items. */
export const TRANSITION_FOLDER = 'Transition';
/** Sent on window after every successful save, detail {id, file}. */
export const SAVED_EVENT = 'fennlow:transition-saved';

const RULE = '// ' + '='.repeat(56);

export const SHADER_TEMPLATE = [
  RULE,
  '// 💡 可用资源变量说明（隐式声明）:',
  '// * sample_a(uv)        : 采样 A 图 (返回已预乘 Alpha 的线性空间颜色)',
  '// * sample_b(uv)        : 采样 B 图 (返回已预乘 Alpha 的线性空间颜色)',
  '// * transition.progress : 动画控制进度 [0.0, 1.0]',
  '// * in.local_uv         : 当前像素的原始 UV 坐标 [0.0, 1.0]',
  RULE,
  '',
  '@fragment',
  'fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {',
  '    // 1. 使用内置辅助函数进行采样（已自动处理矩阵变换与线性空间转换）',
  '    let color_a = sample_a(in.local_uv);',
  '    let color_b = sample_b(in.local_uv);',
  '',
  '    // 2. 在这里制作您独特的混合转场特效！',
  '    // 【示例：横向线性擦除过渡】',
  '    if (in.local_uv.x < transition.progress) {',
  '        return color_b;',
  '    } else {',
  '        return color_a;',
  '    }',
  '}',
  '',
].join('\n');

const pad2 = (n) => String(n).padStart(2, '0');

/** "TR_" + yymmdd + "_" + hhmmss of `date` (local time). */
export function newTransitionId(date = new Date()) {
  const d = [date.getFullYear() % 100, date.getMonth() + 1, date.getDate()].map(pad2).join('');
  const t = [date.getHours(), date.getMinutes(), date.getSeconds()].map(pad2).join('');
  return `TR_${d}_${t}`;
}

/** Local date and time as "YYYY-MM-DD HH:MM:SS". */
export function localDateTime(date = new Date()) {
  const d = [date.getFullYear(), pad2(date.getMonth() + 1), pad2(date.getDate())].join('-');
  const t = [date.getHours(), date.getMinutes(), date.getSeconds()].map(pad2).join(':');
  return `${d} ${t}`;
}

/**
 * The base of an item's file names: the id with \ / : * ? " < > | each
 * replaced by "_". An empty base, "." and ".." would name the folder itself
 * or its parent and are refused.
 */
export function safeBaseName(id) {
  const base = String(id ?? '').replace(/[\\/:*?"<>|]/g, '_');
  if (base.trim() === '' || base === '.' || base === '..' || /[\u0000-\u001f]/.test(base)) {
    throw new Error(`无效的文件名: "${String(id ?? '')}"`);
  }
  return base;
}

/** 1-based user line numbers of every "[用户第 N 行]" in a compile error, in order, each once. */
export function errorLinesOf(text) {
  const lines = [];
  for (const m of String(text ?? '').matchAll(/\[用户第\s*(\d+)\s*行\]/g)) {
    const n = Number(m[1]);
    if (n > 0 && !lines.includes(n)) lines.push(n);
  }
  return lines;
}

/** Seconds with two-digit hundredths: progress 0.5 of 2 s reads "1.00s". */
export function timeText(progress, lengthMs = PREVIEW_MS) {
  const ms = Math.round(Math.min(Math.max(Number(progress) || 0, 0), 1) * lengthMs);
  return `${Math.floor(ms / 1000)}.${pad2(Math.floor((ms % 1000) / 10))}s`;
}

/** The preview's length as shown beside the time ("2.0s"). */
export const LENGTH_TEXT = `${(PREVIEW_MS / 1000).toFixed(1)}s`;
/** Caption under the recorded clip in the save dialog. */
export const CLIP_CAPTION = `预览时长: ${LENGTH_TEXT}`;

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

/** The preview scene: picture A to picture B through the custom slot at `progress`. */
export function previewScene(progress, currentTime) {
  return {
    layers: [{
      uuid: IMAGE_A,
      matrix: [PREVIEW_WIDTH, 0, 0, 0, 0, PREVIEW_HEIGHT, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
      opacity: 1.0,
      transition_id: CUSTOM_SLOT,
      transition_progress: progress,
      secondary_uuid: IMAGE_B,
      inv_matrix_a: IDENTITY,
      inv_matrix_b: IDENTITY,
    }],
    filters: [],
    current_time: currentTime,
  };
}

/** A saved item with its fields in the stored order. */
export function transitionItem({ id, name, author, type, version, key }, imageSrc, shaderSrc, date = new Date()) {
  return {
    id,
    name,
    author,
    type,
    version,
    key,
    image_src: imageSrc,
    shader_src: shaderSrc,
    shader_type: 'script',
    creationDate: localDateTime(date),
  };
}

/**
 * What the editor starts from when opened with `data`: an item to edit
 * (`item`, or `transitionItem` from the transition library, only when its
 * `shader_type` is "script"), or a new item with a fresh identifier.
 */
export function sessionFrom(data, now = new Date()) {
  const item = data?.item ?? data?.transitionItem ?? null;
  if (item && item.shader_type === 'script') {
    return {
      editing: true,
      file: typeof item.file === 'string' ? item.file : '',
      form: {
        id: String(item.id ?? ''),
        key: String(item.key ?? item.id ?? ''),
        name: String(item.name ?? ''),
        author: String(item.author ?? 'Admin'),
        type: String(item.type ?? 'custom'),
        version: String(item.version ?? '1.0.0'),
      },
      source: item.shader_src ? String(item.shader_src) : SHADER_TEMPLATE,
    };
  }
  const id = newTransitionId(now);
  return {
    editing: false,
    file: '',
    form: { id, key: id, name: id, author: 'Admin', type: 'custom', version: '1.0.0' },
    source: null,
  };
}
