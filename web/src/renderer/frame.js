// What both preview renderers (the GPU one in index.js and the editor's 2D
// canvas) draw alike: where a picture sits in the frame, and text.
import { cssFont, DEFAULT_TEXT_STYLE, textLayout } from './text_style.js';

/** The rectangle [x, y, w, h] of a sw × sh picture fitted (letterboxed) into dw × dh. */
export function fitRect(sw, sh, dw, dh) {
  if (!(sw > 0 && sh > 0)) return [0, 0, dw, dh];
  const s = Math.min(dw / sw, dh / sh);
  const w = sw * s;
  const h = sh * s;
  return [(dw - w) / 2, (dh - h) / 2, w, h];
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
