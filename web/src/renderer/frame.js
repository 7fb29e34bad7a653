// What both preview renderers (the GPU one in index.js and the editor's 2D
// canvas) draw alike: where a picture sits in the frame, and text. The
// export (src/export/compositor.cpp, document.cpp) repeats the placement.
import { cssFont, DEFAULT_TEXT_STYLE, textLayout } from './text_style.js';

/** The rectangle [x, y, w, h] of a sw × sh picture fitted (letterboxed) into dw × dh. */
export function fitRect(sw, sh, dw, dh) {
  if (!(sw > 0 && sh > 0)) return [0, 0, dw, dh];
  const s = Math.min(dw / sw, dh / sh);
  const w = sw * s;
  const h = sh * s;
  return [(dw - w) / 2, (dh - h) / 2, w, h];
}

// ------------------------------------------------------------ picture props

export const FIT_MODES = ['fit', 'fill', 'stretch'];
export const SCALE_RANGE = [0.05, 20];
// What may be cut away in total along one axis: a sliver always stays.
export const MAX_CROP = 0.95;

const num = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

/** A clip's transform with defaults filled in and values in range. */
export function transformOf(clip) {
  const t = clip?.transform ?? {};
  return {
    x: num(t.x, 0),
    y: num(t.y, 0),
    scale: clamp(num(t.scale, 1), SCALE_RANGE[0], SCALE_RANGE[1]),
    rotation: num(t.rotation, 0),
    opacity: clamp(num(t.opacity, 1), 0, 1),
  };
}

/**
 * A clip's crop (fractions of the source per side). Each side is at least 0;
 * where two opposite sides together take more than MAX_CROP, both are cut
 * back in proportion.
 */
export function cropOf(clip) {
  const c = clip?.crop ?? {};
  const side = (k) => clamp(num(c[k], 0), 0, MAX_CROP);
  let [left, right, top, bottom] = [side('left'), side('right'), side('top'), side('bottom')];
  if (left + right > MAX_CROP) [left, right] = [(left * MAX_CROP) / (left + right), (right * MAX_CROP) / (left + right)];
  if (top + bottom > MAX_CROP) [top, bottom] = [(top * MAX_CROP) / (top + bottom), (bottom * MAX_CROP) / (top + bottom)];
  return { left, top, right, bottom };
}

export function fitOf(clip) {
  return FIT_MODES.includes(clip?.fit) ? clip.fit : 'fit';
}

/**
 * The source pixels a crop keeps: [x, y, w, h] in whole pixels of a sw × sh
 * picture (the export's crop filter cuts whole pixels too).
 */
export function cropPixels(crop, sw, sh) {
  const x = Math.round(crop.left * sw);
  const y = Math.round(crop.top * sh);
  const w = Math.max(1, sw - x - Math.round(crop.right * sw));
  const h = Math.max(1, sh - y - Math.round(crop.bottom * sh));
  return [x, y, w, h];
}

/**
 * Where a clip's picture (source sw × sh) lands in a dw × dh frame:
 *   source   [x, y, w, h]  the source pixels it shows (its crop);
 *   size     [w, h]        the drawn size in frame pixels (before rotation);
 *   centre   [x, y]        its centre in frame pixels;
 *   angle                  radians, clockwise on screen;
 *   texture  [w, h]        the size the picture is sampled from: its drawn
 *                          size, at most the cropped source's;
 *   matrix                 column-major 4 × 4 mapping the unit square to frame pixels;
 *   inverse                column-major 4 × 4 mapping the frame's unit square
 *                          to the picture's texture coordinates;
 *   corners                the four corners in frame pixels (top-left, top-right,
 *                          bottom-right, bottom-left of the picture);
 *   opacity.
 * The base size comes from the fit mode against the frame: 'fit'
 * letterboxes, 'fill' covers the frame (cutting the overhang), 'stretch'
 * takes the frame's size; scale multiplies it around the centre; x/y move
 * the centre from the frame's centre.
 */
export function placement(sw, sh, dw, dh, clip) {
  const tf = transformOf(clip);
  const source = sw > 0 && sh > 0 ? cropPixels(cropOf(clip), sw, sh) : [0, 0, dw, dh];
  const [cw, ch] = [source[2], source[3]];
  let bw;
  let bh;
  const mode = fitOf(clip);
  if (mode === 'stretch') {
    [bw, bh] = [dw, dh];
  } else if (mode === 'fill') {
    const s = Math.max(dw / cw, dh / ch);
    [bw, bh] = [cw * s, ch * s];
  } else {
    [, , bw, bh] = fitRect(cw, ch, dw, dh);
  }
  const w = bw * tf.scale;
  const h = bh * tf.scale;
  const cx = dw / 2 + tf.x;
  const cy = dh / 2 + tf.y;
  const angle = (tf.rotation * Math.PI) / 180;
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const at = (u, v) => [cx + cos * (u - 0.5) * w - sin * (v - 0.5) * h, cy + sin * (u - 0.5) * w + cos * (v - 0.5) * h];
  const origin = at(0, 0);
  const matrix = [cos * w, sin * w, 0, 0, -sin * h, cos * h, 0, 0, 0, 0, 1, 0, origin[0], origin[1], 0, 1];
  const inverse = [
    (cos * dw) / w, (-sin * dw) / h, 0, 0,
    (sin * dh) / w, (cos * dh) / h, 0, 0,
    0, 0, 1, 0,
    0.5 - (cos * cx + sin * cy) / w, 0.5 + (sin * cx - cos * cy) / h, 0, 1,
  ];
  const texture = [Math.max(1, Math.min(cw, Math.round(w))), Math.max(1, Math.min(ch, Math.round(h)))];
  return {
    source, size: [w, h], centre: [cx, cy], angle, texture, matrix, inverse,
    corners: [at(0, 0), at(1, 0), at(1, 1), at(0, 1)], opacity: tf.opacity,
  };
}

/**
 * Text (a subtitle or a title clip) on a w × h 2D context in a resolved
 * style (text_style.js; absent: white with a dark outline, centred near the
 * bottom). The preview and the export's burned text both draw with this.
 */
export function drawSubtitle(ctx, text, w, h, style = DEFAULT_TEXT_STYLE) {
  if (!text) return;
  ctx.save();
  const merged = { ...DEFAULT_TEXT_STYLE, ...style };
  const size = Math.round(merged.size > 0 ? merged.size : h * 0.055);
  ctx.font = cssFont(merged, size);
  const layout = textLayout(text, { ...merged, size }, w, h, (line) => ctx.measureText(line).width);
  const s = layout.style;
  if (layout.box) {
    ctx.fillStyle = s.boxColor;
    ctx.fillRect(...layout.box);
  }
  ctx.textAlign = s.align;
  ctx.textBaseline = 'bottom';
  ctx.lineJoin = 'round';
  ctx.lineWidth = layout.outline;
  ctx.strokeStyle = s.outlineColor;
  ctx.fillStyle = s.color;
  layout.lines.forEach((line, i) => {
    if (layout.outline > 0) ctx.strokeText(line, layout.x, layout.bottoms[i]);
    ctx.fillText(line, layout.x, layout.bottoms[i]);
  });
  ctx.restore();
}
