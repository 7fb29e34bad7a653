// What both preview renderers (the GPU one in index.js and the editor's 2D
// canvas) draw alike: where a picture sits in the frame, and subtitles.

/** The rectangle [x, y, w, h] of a sw × sh picture fitted (letterboxed) into dw × dh. */
export function fitRect(sw, sh, dw, dh) {
  if (!(sw > 0 && sh > 0)) return [0, 0, dw, dh];
  const s = Math.min(dw / sw, dh / sh);
  const w = sw * s;
  const h = sh * s;
  return [(dw - w) / 2, (dh - h) / 2, w, h];
}

/** Subtitle text, white with a dark outline, centred near the bottom of a w × h 2D context. */
export function drawSubtitle(ctx, text, w, h) {
  if (!text) return;
  const size = Math.round(h * 0.055);
  ctx.font = `600 ${size}px system-ui, "Noto Sans CJK SC", sans-serif`;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'bottom';
  ctx.lineWidth = Math.max(2, size / 8);
  ctx.strokeStyle = 'rgba(0,0,0,0.85)';
  ctx.fillStyle = '#fff';
  const lines = String(text).split('\n');
  lines.forEach((line, i) => {
    const y = h * 0.92 - (lines.length - 1 - i) * size * 1.2;
    ctx.strokeText(line, w / 2, y);
    ctx.fillText(line, w / 2, y);
  });
}
