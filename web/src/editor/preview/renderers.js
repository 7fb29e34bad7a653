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
// `createPreviewRenderer(canvas)`, the preview uses it. Everywhere else (the
// desktop window has no WebGPU) the 2D canvas below draws the same cuts and
// the built-in transitions in linear light as the shaders and the export do
// (linear_blend.js); saved shader transitions show as that crossfade, as the
// export draws them.

import { drawSubtitle, placement } from '../../renderer/frame.js';
import { createLogger } from '../../log.js';
import { blendTransition } from './linear_blend.js';

const log = createLogger('Editor');

const gpuModules = import.meta.glob('../../renderer/index.js');

function sourceSize(el) {
  return el instanceof HTMLVideoElement ? [el.videoWidth, el.videoHeight] : [el.naturalWidth, el.naturalHeight];
}

const isPicture = (layer) => layer.kind === 'video' || layer.kind === 'image';

function isReady(el) {
  return el instanceof HTMLVideoElement ? el.readyState >= 2 && !el.seeking : el.complete && el.naturalWidth > 0;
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
  // Pictures A and B of a transition, each alone on a transparent frame.
  const scratch = [0, 1].map(() => {
    const c = document.createElement('canvas');
    return { canvas: c, ctx: c.getContext('2d', { willReadFrequently: true }) };
  });
  // Draws a layer's picture alone, in its place and with its own opacity, on
  // scratch `i`; its pixels, or null when not ready.
  function pictureAlone(i, layer) {
    const el = layer.source;
    const { canvas: c, ctx: sctx } = scratch[i];
    if (c.width !== canvas.width || c.height !== canvas.height) {
      c.width = canvas.width;
      c.height = canvas.height;
    }
    sctx.clearRect(0, 0, c.width, c.height);
    if (el && isReady(el)) {
      const [sw, sh] = sourceSize(el);
      const place = placement(sw, sh, c.width, c.height, layer.clip);
      sctx.globalAlpha = Math.max(0, Math.min(1, place.opacity));
      try {
        drawPlaced(sctx, el, place);
      } catch {
        return null;
      } finally {
        sctx.globalAlpha = 1;
      }
    } else if (el) {
      return null;
    }
    return sctx.getImageData(0, 0, c.width, c.height).data;
  }
  // The transition from `from` to `to` over what the frame holds.
  function drawTransition(from, to) {
    const a = pictureAlone(0, from);
    const b = pictureAlone(1, to);
    const frame = ctx.getImageData(0, 0, canvas.width, canvas.height);
    blendTransition(frame.data, a ?? new Uint8ClampedArray(frame.data.length), b ?? new Uint8ClampedArray(frame.data.length),
      canvas.width, canvas.height, to.transition.id, to.transition.progress ?? to.opacity);
    ctx.putImageData(frame, 0, 0);
    return !!a && !!b;
  }
  return {
    kind: 'canvas2d',
    exact: false, // saved shader transitions are crossfades here
    draw(frame) {
      if (canvas.width !== frame.width || canvas.height !== frame.height) {
        canvas.width = frame.width;
        canvas.height = frame.height;
      }
      ctx.globalAlpha = 1;
      ctx.fillStyle = '#000';
      ctx.fillRect(0, 0, canvas.width, canvas.height);
      let complete = true;
      const layers = frame.layers;
      for (let i = 0; i < layers.length; i++) {
        const layer = layers[i];
        const next = layers[i + 1];
        if (isPicture(layer) && next?.transition && isPicture(next)) {
          ctx.globalAlpha = 1;
          if (!drawTransition(layer, next)) complete = false;
          i++;
          continue;
        }
        ctx.globalAlpha = Math.max(0, Math.min(1, layer.opacity));
        if (layer.kind === 'subtitle' || layer.kind === 'title') {
          drawSubtitle(ctx, layer.text, canvas.width, canvas.height, layer.style);
          continue;
        }
        const el = layer.source;
        if (!el) continue;
        if (!isReady(el)) {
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
