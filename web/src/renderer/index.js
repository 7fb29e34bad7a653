// The page's GPU renderer and the editor preview drawn with it.
//
// One renderer, made on first use on an offscreen canvas (sharedRenderer()):
// the preview, the transition library and the plug-ins (IPluginCoreAPI.wasm)
// all draw with it, each on targets of its own. It queues its own work
// (QueuedRenderer), so a compile or a registration waits for the one before
// it instead of being refused, and nobody retries.
//
// createPreviewRenderer(canvas): the preview's renderer object (see
// editor/preview/renderers.js for the frame description it draws). It adds
// the canvas as the target "preview": a WebGPU canvas where the adapter is a
// real GPU, read-back presentation (2D canvas) on a software adapter, whose
// WebGPU canvases do not show what is drawn.
import { WgpuRenderer } from './wgpu_renderer.js';
import { QueuedRenderer } from './queued_renderer.js';
import { drawSubtitle, placement } from './frame.js';
import { createLogger } from '../log.js';

const log = createLogger('Preview');

export { QueuedRenderer, WgpuRenderer };

const OFFSCREEN_SIZE = { width: 1280, height: 720 };
export const PREVIEW_TARGET = 'preview';
// The crossfade: what a transition whose id is not registered falls back to.
export const FALLBACK_TRANSITION = '0';

function singleton() {
  let made = null;
  let pending = null;
  return () => {
    if (made) return Promise.resolve(made);
    if (!pending) {
      pending = (async () => {
        const canvas = document.createElement('canvas');
        canvas.width = OFFSCREEN_SIZE.width;
        canvas.height = OFFSCREEN_SIZE.height;
        made = new QueuedRenderer(await WgpuRenderer.new(canvas, OFFSCREEN_SIZE.width, OFFSCREEN_SIZE.height));
        return made;
      })();
      // A failed start may be retried later (after a GPU reset, for example).
      pending.catch(() => {
        pending = null;
      });
    }
    return pending;
  };
}

/** The page's renderer; rejects with the renderer's text when no GPU device is granted. */
export const sharedRenderer = singleton();

const PRESENTATION_KEY = 'fennlow.preview.presentation';

/** 'webgpu' on a real GPU, 'readback' on a software adapter (or when set in localStorage). */
export async function previewPresentation(gpu = globalThis.navigator?.gpu) {
  try {
    const forced = globalThis.localStorage?.getItem(PRESENTATION_KEY);
    if (forced === 'webgpu' || forced === 'readback') return forced;
  } catch {
    // storage blocked: decide by the adapter
  }
  try {
    const adapter = await gpu?.requestAdapter();
    const info = adapter?.info ?? {};
    const text = `${info.vendor ?? ''} ${info.architecture ?? ''} ${info.description ?? ''}`;
    if (adapter?.isFallbackAdapter || info.isFallbackAdapter || /swiftshader/i.test(text)) return 'readback';
  } catch {
    return 'readback';
  }
  return 'webgpu';
}

// Column-major 4 × 4 matrices.
function box(x, y, w, h) {
  return [w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, x, y, 0, 1];
}

function sourceSize(el) {
  if (el instanceof HTMLVideoElement) return [el.videoWidth, el.videoHeight];
  if (el instanceof HTMLImageElement) return [el.naturalWidth, el.naturalHeight];
  return [el.width, el.height];
}

function isReady(el) {
  if (el instanceof HTMLVideoElement) return el.readyState >= 2 && !el.seeking;
  if (el instanceof HTMLImageElement) return el.complete && el.naturalWidth > 0;
  return true;
}

/**
 * The frame description as a renderer scene. `textures(layer)` answers the
 * texture id of a picture layer (null when it has none yet), `places(layer)`
 * its placement (frame.js). A layer that carries `transition` {id, progress}
 * is picture B of a transition whose picture A is the layer before it; both
 * become one transition layer over the whole frame, each picture placed by
 * its inverse matrix and faded by its own opacity. Exported for the tests.
 */
export function sceneOf(frame, textures, known, places) {
  const { width, height } = frame;
  const layers = [{ uuid: BACKGROUND, matrix: box(0, 0, width, height), opacity: 1 }];
  const drawn = [];
  for (const layer of frame.layers) {
    const id = textures(layer);
    if (!id) {
      drawn.push(null);
      continue;
    }
    const place = places(layer);
    const prev = drawn.at(-1);
    if (layer.transition && prev && prev.kind !== 'subtitle') {
      const tid = known.has(String(layer.transition.id)) ? String(layer.transition.id) : FALLBACK_TRANSITION;
      const a = layers.pop();
      const scene = {
        uuid: a.uuid,
        secondary_uuid: id,
        matrix: box(0, 0, width, height),
        opacity: 1,
        transition_id: tid,
        transition_progress: Math.min(1, Math.max(0, Number(layer.transition.progress) || 0)),
        inv_matrix_a: prev.place.inverse,
        inv_matrix_b: place.inverse,
      };
      if (prev.place.opacity < 1) scene.opacity_a = prev.place.opacity;
      if (place.opacity < 1) scene.opacity_b = place.opacity;
      layers.push(scene);
      drawn.push(null);
      continue;
    }
    const opacity = Math.max(0, Math.min(1, (layer.opacity ?? 1) * (place.opacity ?? 1)));
    layers.push({ uuid: id, matrix: place.matrix, opacity });
    drawn.push({ kind: layer.kind, place });
  }
  return { layers, filters: [], current_time: frame.time ?? 0 };
}

/** The placement of a layer that covers the frame as it is (subtitles). */
export function wholeFrame(width, height) {
  return placement(width, height, width, height, null);
}

const BACKGROUND = 'preview:background';

function subtitleCanvas(text, style, w, h) {
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  drawSubtitle(canvas.getContext('2d'), text, w, h, style);
  return canvas;
}

/** The preview drawn by the shared GPU renderer on `canvas`; null when there is no GPU device. */
export async function createPreviewRenderer(canvas) {
  const renderer = await sharedRenderer();
  const presentation = await previewPresentation();
  let size = [canvas.width || 1280, canvas.height || 720];
  await renderer.registerCanvas(PREVIEW_TARGET, canvas, size[0], size[1], { presentation });
  renderer.updateClipTexture(BACKGROUND, new Uint8Array([0, 0, 0, 255]), 1, 1, 0);
  const uploaded = new Map(); // texture id -> what it holds
  let busy = false;
  let disposed = false;
  const warned = new Set();
  const warnOnce = (text) => {
    if (warned.has(text)) return;
    warned.add(text);
    log.warn(text);
  };

  // Some GPU processes cannot copy from a video element directly (headless
  // Chromium on SwiftShader: "Failed to copy content from video element");
  // after the first such failure the picture goes through a 2D canvas.
  let viaCanvas = false;
  let scratch = null;
  function throughCanvas(el, w, h, [sx, sy, sw, sh]) {
    scratch ??= document.createElement('canvas');
    if (scratch.width !== w || scratch.height !== h) {
      scratch.width = w;
      scratch.height = h;
    }
    const ctx = scratch.getContext('2d');
    ctx.clearRect(0, 0, w, h);
    ctx.drawImage(el, sx, sy, sw, sh, 0, 0, w, h);
    return scratch;
  }

  // `crop` is the source rectangle [x, y, w, h] the texture shows.
  async function upload(id, key, el, w, h, time, crop) {
    if (uploaded.get(id) === key) return;
    const video = el instanceof HTMLVideoElement;
    const [sw, sh] = sourceSize(el);
    const whole = crop[0] === 0 && crop[1] === 0 && crop[2] === sw && crop[3] === sh;
    if (video && !viaCanvas) {
      try {
        if (await renderer.updateClipTextureFromElement(id, el, w, h, time, whole ? undefined : crop)) uploaded.set(id, key);
        return;
      } catch (e) {
        if (!/video element/i.test(e?.message ?? '')) throw e;
        viaCanvas = true;
      }
    }
    if (video) {
      if (await renderer.updateClipTextureFromElement(id, throughCanvas(el, w, h, crop), w, h, time)) uploaded.set(id, key);
      return;
    }
    if (await renderer.updateClipTextureFromElement(id, el, w, h, time, whole ? undefined : crop)) uploaded.set(id, key);
  }

  async function drawFrame(frame) {
    const { width, height } = frame;
    if (size[0] !== width || size[1] !== height) {
      renderer.resizeCanvas(PREVIEW_TARGET, width, height);
      size = [width, height];
    }
    const ids = new Map();
    const places = new Map();
    let complete = true;
    for (const layer of frame.layers) {
      if (layer.kind === 'subtitle' || layer.kind === 'title') {
        if (!layer.text) continue;
        // One texture per subtitle track (two tracks can show text at once)
        // and per title clip (two meet in a transition).
        const id = layer.kind === 'title' ? `preview:title:${layer.clip ?? ''}` : `preview:subtitle:${layer.track ?? ''}`;
        const key = `${width}x${height}:${layer.text}:${JSON.stringify(layer.style ?? null)}`;
        if (uploaded.get(id) !== key) {
          const c = subtitleCanvas(layer.text, layer.style, width, height);
          if (await renderer.updateClipTextureFromElement(id, c, width, height, frame.time ?? 0)) uploaded.set(id, key);
        }
        ids.set(layer, id);
        places.set(layer, wholeFrame(width, height));
        continue;
      }
      const el = layer.source;
      if (!el) continue;
      if (!isReady(el)) {
        complete = false;
        continue;
      }
      const [sw, sh] = sourceSize(el);
      const place = placement(sw, sh, width, height, layer.clip);
      // Pictures are uploaded at the size they are shown, at most the (cropped) source's.
      const [tw, th] = place.texture;
      const id = `preview:clip:${el.dataset.clip ?? el.src}`;
      const key = `${el.src}|${tw}x${th}|${place.source.join(',')}|${el instanceof HTMLVideoElement ? el.currentTime : ''}`;
      try {
        await upload(id, key, el, tw, th, frame.time ?? 0, place.source);
      } catch (e) {
        warnOnce(`无法上传画面 ${id}: ${e?.message ?? e}`);
        complete = false;
        continue;
      }
      if (uploaded.get(id) !== key) {
        complete = false;
        continue;
      }
      ids.set(layer, id);
      places.set(layer, place);
    }
    if (disposed) return complete;
    const known = new Set(renderer.getTransitionTypes().map((t) => String(t.id)));
    const scene = sceneOf(frame, (l) => ids.get(l) ?? null, known, (l) => places.get(l));
    const result = await renderer.renderSceneTo(JSON.stringify(scene), PREVIEW_TARGET);
    // A title's canvas-sized texture lives while the title is on screen.
    const shown = new Set(ids.values());
    for (const id of [...uploaded.keys()]) {
      if (id.startsWith('preview:title:') && !shown.has(id)) {
        renderer.removeClipTexture(id);
        uploaded.delete(id);
      }
    }
    return complete && result !== null;
  }

  return {
    kind: 'webgpu',
    exact: true,
    presentation,
    renderer,
    /**
     * Starts drawing the frame: false while another frame is in flight.
     * When a picture was not ready, `invalidate` (set by the owner) is
     * called once the frame is done, so the owner draws again.
     */
    draw(frame) {
      if (busy || disposed) return false;
      busy = true;
      drawFrame(frame)
        .then((ok) => {
          if (!ok) this.invalidate?.();
        })
        .catch((e) => {
          log.warn('GPU frame failed:', e?.message ?? e);
        })
        .finally(() => {
          busy = false;
        });
      return true;
    },
    invalidate: null,
    /** Resolves once the frame in flight (if any) is on the canvas. */
    async settled() {
      while (busy) await new Promise((r) => setTimeout(r, 5));
    },
    dispose() {
      disposed = true;
      renderer.unregisterCanvas(PREVIEW_TARGET);
      for (const id of uploaded.keys()) renderer.removeClipTexture(id);
      renderer.removeClipTexture(BACKGROUND);
    },
  };
}
