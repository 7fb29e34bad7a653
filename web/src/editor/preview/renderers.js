// How the preview draws a frame. A renderer takes a frame description
//   {width, height, layers: [{kind: 'video'|'image'|'subtitle'|'title', source?, text?, style?, track?, opacity, transition?}]}
// (`clip` carries the picture's transform, crop and fit mode, placed by
// renderer/frame.js)
// (bottom layer first, as ops.layersAt answers them) and paints it on its
// canvas in that order. `draw` answers false
// when a picture was not ready, so the caller draws the frame again.
//
// The GPU renderer (web/src/renderer/) composes frames and runs transition
// shaders where WebGPU exists; when its module is present and offers
// `createPreviewRenderer(canvas)`, the preview uses it. Everywhere else the
// 2D canvas below draws the same cuts and shows transitions as a crossfade.

import { drawSubtitle, placement } from '../../renderer/frame.js';
import { createLogger } from '../../log.js';

const log = createLogger('Editor');

const gpuModules = import.meta.glob('../../renderer/index.js');

function sourceSize(el) {
  return el instanceof HTMLVideoElement ? [el.videoWidth, el.videoHeight] : [el.naturalWidth, el.naturalHeight];
}

// The picture's cropped source drawn into its (possibly rotated) place.
function drawPlaced(ctx, el, place) {
  const [w, h] = place.size;
  const [sx, sy, sw, sh] = place.source;
  ctx.save();
  ctx.translate(place.centre[0], place.centre[1]);
  if (place.angle) ctx.rotate(place.angle);
  ctx.drawImage(el, sx, sy, sw, sh, -w / 2, -h / 2, w, h);
  ctx.restore();
}

export function createCanvas2DRenderer(canvas) {
  const ctx = canvas.getContext('2d', { alpha: false });
  return {
    kind: 'canvas2d',
    exact: false, // transitions are crossfades here
    draw(frame) {
      if (canvas.width !== frame.width || canvas.height !== frame.height) {
        canvas.width = frame.width;
        canvas.height = frame.height;
      }
      ctx.globalAlpha = 1;
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      let complete = true;
      for (const layer of frame.layers) {
        ctx.globalAlpha = Math.max(0, Math.min(1, layer.opacity));
        if (layer.kind === 'subtitle' || layer.kind === 'title') {
          drawSubtitle(ctx, layer.text, canvas.width, canvas.height, layer.style);
          continue;
        }
        const el = layer.source;
        if (!el) continue;
        const ready = el instanceof HTMLVideoElement ? el.readyState >= 2 && !el.seeking : el.complete && el.naturalWidth > 0;
        if (!ready) {
          complete = false;
          continue;
        }
        const [sw, sh] = sourceSize(el);
        const place = placement(sw, sh, canvas.width, canvas.height, layer.clip);
        ctx.globalAlpha = Math.max(0, Math.min(1, layer.opacity * place.opacity));
        try {
          drawPlaced(ctx, el, place);
        } catch {
          // A media element between states (WebKit while seeking): next frame.
          complete = false;
        }
      }
      ctx.globalAlpha = 1;
      return complete;
    },
    dispose() {},
  };
}

/** The GPU renderer where it can run, else the 2D canvas. */
export async function createPreviewRenderer(canvas) {
  const load = gpuModules['../../renderer/index.js'];
  if (load && typeof navigator !== 'undefined' && navigator.gpu) {
    try {
      const mod = await load();
      if (typeof mod.createPreviewRenderer === 'function') {
        const r = await mod.createPreviewRenderer(canvas);
        if (r) return r;
      }
    } catch (e) {
      log.warn('GPU renderer unavailable, drawing with the 2D canvas:', e);
    }
  }
  return createCanvas2DRenderer(canvas);
}
