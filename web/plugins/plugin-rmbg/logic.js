// The panel's rules that need no page: which files it takes, the working
// size of an image, and the names it hands to the host and the save dialog.
import { CommonUtils } from '../../src/plugins/sdk/common-utils.js';

/** Longest side of the working image: bounds the pixels sent to the host. */
export const MAX_SIDE = 1280;

export const IMAGE_EXTENSIONS = ['png', 'jpg', 'jpeg', 'webp'];

export const TEXTS = {
  idle: '等待操作...',
  badType: '请选择或拖入有效的图片文件 (png, jpg, webp)',
  ready: (w, h) => `图片已就绪: ${w}x${h}`,
  loadFailed: (e) => `❌ 加载图片失败: ${e}`,
  working: '正在处理中，请稍候...',
  done: '✅ 处理完成！图像对比已开启。',
  failed: (e) => `❌ 失败: ${e}`,
  previewBroken: '❌ 预览图显示失败 (可能是权限或路径问题)',
  saved: '保存成功！',
  saveFailed: (e) => `保存失败: ${e}`,
};

// Windows hands some paths over as \\?\C:\...; the rest of the path is the same.
const EXTENDED_PREFIX = '\\\\?\\';

/**
 * A picked or dropped path as the panel takes it: the extended-length prefix
 * removed, and null unless it names a PNG, JPEG or WebP file.
 */
export function acceptImagePath(raw) {
  if (typeof raw !== 'string') return null;
  const path = raw.startsWith(EXTENDED_PREFIX) ? raw.slice(EXTENDED_PREFIX.length) : raw;
  const m = /\.([^./\\]+)$/.exec(path);
  return m && IMAGE_EXTENSIONS.includes(m[1].toLowerCase()) ? path : null;
}

/**
 * The working size of a width × height image: a landscape image wider than
 * MAX_SIDE gets that width, otherwise an image taller than MAX_SIDE gets
 * that height; the aspect is kept and sizes are whole pixels.
 */
export function workingSize(width, height, max = MAX_SIDE) {
  let w = width;
  let h = height;
  if (width > height && width > max) {
    w = max;
    h = (height * max) / width;
  } else if (height > max) {
    h = max;
    w = (width * max) / height;
  }
  return { width: Math.max(1, Math.floor(w)), height: Math.max(1, Math.floor(h)) };
}

/** Display name without its extension: a clip's media label, else the path's last part. */
export function baseNameOf(path, label) {
  const name = label !== undefined && label !== null ? String(label) : (CommonUtils.getFileNameFromPath(path) ?? '');
  return CommonUtils.removeExtension(name) ?? '';
}

/**
 * A name the host accepts as a file inside its own folder: path separators,
 * control characters and characters other systems forbid become "_", and
 * "." or ".." (which would name a folder) become underscores too.
 */
export function safeFileName(name) {
  const cleaned = String(name ?? '').replace(/[\\/:*?"<>|\x00-\x1f]/g, '_');
  return cleaned === '.' || cleaned === '..' ? cleaned.replace(/\./g, '_') : cleaned;
}

/** The name the save dialog suggests: the input's name with ".png", the result's format. */
export function pngSaveName(baseName) {
  const name = safeFileName(baseName);
  return `${name || 'result'}.png`;
}

/** The chosen save path, with ".png" added when the user typed another ending. */
export function withPngExtension(path) {
  return /\.png$/i.test(path) ? path : `${path}.png`;
}
