// The two export engines. Both take a `job` record the panel watches
// (running, progress 0..1, cancelled) and answer the host's AnimationResult,
// or throw with the failure's text.
import { pluginInvoke } from '../../../src/plugins/sdk/core-api.js';
import { frameTimes } from './range.js';
import { progressAfter } from './progress.js';

export const SEEK_TIMEOUT_MS = 5000;

/** Thrown when the user cancelled; the panel shows no failure for it. */
export class CancelledError extends Error {
  constructor() {
    super('已取消');
    this.name = 'CancelledError';
  }
}

/**
 * Fast mode: the host converts the range of a local file. `jobId` names the
 * job for its progress events and for cancelling.
 */
export function runFast(job, { inputPath, start, end, options }) {
  return pluginInvoke('generate_gif_ffmpeg', {
    inputPath,
    startTime: start,
    duration: end - start,
    options,
    jobId: job.id,
  });
}

/** Seeks `video` to `time`; rejects with "Seek Timeout: <time>" after 5 s. */
export function seekVideo(video, time, timeoutMs = SEEK_TIMEOUT_MS) {
  return new Promise((resolve, reject) => {
    const done = () => {
      clearTimeout(timer);
      video.removeEventListener('seeked', done);
      resolve();
    };
    const timer = setTimeout(() => {
      video.removeEventListener('seeked', done);
      reject(new Error('Seek Timeout: ' + time));
    }, timeoutMs);
    video.addEventListener('seeked', done);
    video.currentTime = time;
  });
}

/** Draws the watermark as the preview does: 20 px from the left, baseline 20 px above the bottom. */
export function drawWatermark(ctx, watermark, height) {
  if (!watermark.text) return;
  ctx.save();
  ctx.font = `${watermark.size}px sans-serif`;
  ctx.fillStyle = watermark.color;
  ctx.textBaseline = 'alphabetic';
  ctx.shadowColor = 'rgba(0, 0, 0, 0.5)';
  ctx.shadowBlur = 4;
  ctx.fillText(watermark.text, 20, height - 20);
  ctx.restore();
}

let frameCanvas = null;

/** The one off-screen canvas every export frame is drawn into, sized to the output. */
function frameContext(width, height) {
  if (!frameCanvas) frameCanvas = document.createElement('canvas');
  if (frameCanvas.width !== width) frameCanvas.width = width;
  if (frameCanvas.height !== height) frameCanvas.height = height;
  const ctx = frameCanvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('无法创建画布');
  return ctx;
}

/**
 * Edit mode: every frame of the range is sought, drawn at the output size
 * (the crop region scaled to it), watermarked, read and sent, in order. One
 * frame is in flight at a time: the next seek and draw overlap the host's
 * receipt of the previous frame, and a frame is sent only once the one
 * before it is acknowledged. `onFrame(i, n)` follows the acknowledgements.
 */
export async function runEdit(job, { video, start, end, options, region, watermark, onFrame }) {
  const { width, height } = options;
  const times = frameTimes(start, end, options.fps);
  const ctx = frameContext(width, height);
  if (job.cancelled) throw new CancelledError();
  await pluginInvoke('init_gif_session', { id: job.id, options });
  let inFlight = null;
  const settle = async () => {
    const sending = inFlight;
    inFlight = null;
    if (sending) await sending;
  };
  try {
    for (let i = 0; i < times.length; i++) {
      if (job.cancelled) throw new CancelledError();
      await seekVideo(video, times[i]);
      ctx.clearRect(0, 0, width, height);
      ctx.drawImage(video, region.x, region.y, region.width, region.height, 0, 0, width, height);
      drawWatermark(ctx, watermark, height);
      const pixels = ctx.getImageData(0, 0, width, height).data;
      await settle();
      if (job.cancelled) throw new CancelledError();
      const sent = i + 1;
      inFlight = pluginInvoke('add_frame_to_session', { id: job.id, rgbaPixels: pixels }).then(() => onFrame?.(sent, times.length));
      inFlight.catch(() => {}); // observed by the next settle()
    }
    await settle();
  } catch (error) {
    // The session would otherwise wait for frames until the host reaps it.
    pluginInvoke('cancel_animation_job', { id: job.id }).catch(() => {});
    throw job.cancelled ? new CancelledError() : error;
  }
  if (job.cancelled) throw new CancelledError();
  return pluginInvoke('finish_gif_session', { id: job.id });
}

/**
 * The watermark alone, drawn as it is drawn over a frame, on a transparent
 * layer of the output size: RGBA bytes, or null without a text.
 */
export function watermarkLayer(watermark, width, height) {
  if (!watermark.text) return null;
  const ctx = frameContext(width, height);
  ctx.clearRect(0, 0, width, height);
  drawWatermark(ctx, watermark, height);
  return ctx.getImageData(0, 0, width, height).data;
}

/**
 * Edit mode from a local file: the host decodes the range in order, crops
 * and scales each picture to the output size and lays the page's watermark
 * layer over it, making the frames runEdit would draw without seeking the
 * video once per frame. `crop` is the crop rectangle in video pixels, or
 * null for the whole picture.
 */
export function runEditFromFile(job, { inputPath, start, end, options, crop, watermark }) {
  const frames = frameTimes(start, end, options.fps).length;
  const args = { inputPath, startTime: start, duration: end - start, frames, options, jobId: job.id };
  if (crop) args.crop = { x: crop.x, y: crop.y, width: crop.width, height: crop.height };
  const layer = watermarkLayer(watermark, options.width, options.height);
  if (layer) args.watermark = layer;
  return pluginInvoke('generate_gif_edit', args);
}

/** The job's progress after a host event for it. */
export function applyProgressEvent(job, payload) {
  if (!payload || payload.id !== job.id) return;
  job.progress = progressAfter(job.progress, job.kind, payload, job.frameCount);
}
