// Sizes and the crop rectangle, all in video pixels.

export const LONG_SIDE_MIN = 150;
export const LONG_SIDE_MAX = 800;
export const MIN_CROP = 100;

/** Crop modes and their width / height ratio (null: free). */
export const CROP_RATIOS = {
  free: null,
  '1:1': 1,
  '4:3': 4 / 3,
  '3:4': 3 / 4,
  '16:9': 16 / 9,
  '9:16': 9 / 16,
};

export const NO_CROP = Object.freeze({ x: 0, y: 0, width: 0, height: 0 });

/** Size options on load: the video's width up to 512, the height following its aspect. */
export function sizeOnLoad(videoWidth, videoHeight) {
  const width = Math.min(videoWidth, 512);
  return { width, height: Math.round((width * videoHeight) / videoWidth) };
}

/** The long-side field after it loses focus: kept within 150..800. */
export function clampLongSide(value, fallback = 512) {
  const v = Number(value);
  if (!Number.isFinite(v)) return fallback;
  return Math.min(LONG_SIDE_MAX, Math.max(LONG_SIDE_MIN, v));
}

/** The output size for a long side and a source (crop or video) size. */
export function outputSize(longSide, sourceWidth, sourceHeight) {
  const r = sourceWidth / sourceHeight;
  if (!(r > 0) || !Number.isFinite(r)) return { width: Math.round(longSide), height: Math.round(longSide) };
  if (r >= 1) return { width: Math.round(longSide), height: Math.round(longSide / r) };
  return { width: Math.round(longSide * r), height: Math.round(longSide) };
}

export function hasCrop(rect) {
  return !!rect && rect.width > 0;
}

export function pointInRect(rect, x, y) {
  return hasCrop(rect) && x >= rect.x && x <= rect.x + rect.width && y >= rect.y && y <= rect.y + rect.height;
}

/**
 * A pointer position in video pixels: the canvas keeps its aspect inside its
 * box (letter-boxed), so the picture's offset and scale come from the box.
 */
export function pointerToVideo(clientX, clientY, box, canvasWidth, canvasHeight) {
  const scale = Math.min(box.width / canvasWidth, box.height / canvasHeight) || 1;
  const left = box.left + (box.width - canvasWidth * scale) / 2;
  const top = box.top + (box.height - canvasHeight * scale) / 2;
  const x = (clientX - left) / scale;
  const y = (clientY - top) / scale;
  return { x: Math.min(canvasWidth, Math.max(0, x)), y: Math.min(canvasHeight, Math.max(0, y)) };
}

/** The rectangle drawn from `start` to `pointer`, fitted to `ratio` and clamped to the canvas. */
export function drawnRect(start, pointer, ratio, canvasWidth, canvasHeight) {
  let dx = pointer.x - start.x;
  let dy = pointer.y - start.y;
  if (ratio) {
    const ax = Math.abs(dx);
    const ay = Math.abs(dy);
    if (ay === 0 || ax / ay > ratio) dy = (dy < 0 ? -1 : 1) * (ax / ratio);
    else dx = (dx < 0 ? -1 : 1) * (ay * ratio);
  }
  let x = dx < 0 ? start.x + dx : start.x;
  let y = dy < 0 ? start.y + dy : start.y;
  let width = Math.abs(dx);
  let height = Math.abs(dy);
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + width > canvasWidth) {
    width = canvasWidth - x;
    if (ratio) height = width / ratio;
  }
  if (y + height > canvasHeight) {
    height = canvasHeight - y;
    if (ratio) width = height * ratio;
  }
  return { x, y, width, height };
}

/** A rectangle moved by (dx, dy), kept inside the canvas. */
export function movedRect(rect, dx, dy, canvasWidth, canvasHeight) {
  const x = Math.min(Math.max(0, rect.x + dx), Math.max(0, canvasWidth - rect.width));
  const y = Math.min(Math.max(0, rect.y + dy), Math.max(0, canvasHeight - rect.height));
  return { ...rect, x, y };
}

/** Whether a freshly drawn rectangle is kept on release (at least 100 px each way). */
export function keepsDrawnRect(rect) {
  return rect.width >= MIN_CROP && rect.height >= MIN_CROP;
}

/** An existing rectangle refitted to another ratio around its centre, inside the canvas. */
export function refitRect(rect, ratio, canvasWidth, canvasHeight) {
  if (!hasCrop(rect) || !ratio) return rect;
  let width = rect.width;
  let height = width / ratio;
  if (height > canvasHeight) {
    height = canvasHeight;
    width = height * ratio;
  }
  if (width > canvasWidth) {
    width = canvasWidth;
    height = width / ratio;
  }
  const cx = rect.x + rect.width / 2;
  const cy = rect.y + rect.height / 2;
  return movedRect({ x: cx - width / 2, y: cy - height / 2, width, height }, 0, 0, canvasWidth, canvasHeight);
}

/** The source region an export frame is cut from: the crop, else the whole picture. */
export function sourceRegion(rect, videoWidth, videoHeight) {
  return hasCrop(rect) ? rect : { x: 0, y: 0, width: videoWidth, height: videoHeight };
}
