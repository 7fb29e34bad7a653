// The preview's page side: the two generated test pictures and how the
// preview canvas is presented.
import { PREVIEW_HEIGHT, PREVIEW_WIDTH } from './transition.js';

export const TEST_IMAGES = {
  a: { from: '#ff416c', to: '#ff4b2b', label: '图像 A' },
  b: { from: '#1fa2ff', to: '#12d8fa', label: '图像 B' },
};

/** RGBA bytes of a test picture: diagonal gradient, 40-pixel grid, centred label. */
export function drawTestImage({ from, to, label }, width = PREVIEW_WIDTH, height = PREVIEW_HEIGHT) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const gradient = ctx.createLinearGradient(0, 0, width, height);
  gradient.addColorStop(0, from);
  gradient.addColorStop(1, to);
  ctx.fillStyle = gradient;
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = 'rgba(255, 255, 255, 0.15)';
  for (let x = 0; x < width; x += 40) ctx.fillRect(x, 0, 2, height);
  for (let y = 0; y < height; y += 40) ctx.fillRect(0, y, width, 2);
  ctx.fillStyle = '#ffffff';
  ctx.font = 'bold 40px sans-serif';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(label, width / 2, height / 2);
  return new Uint8Array(ctx.getImageData(0, 0, width, height).data.buffer);
}

/**
 * 'readback' on a software (fallback) adapter, which cannot present to a
 * WebGPU canvas reliably; the canvas's own WebGPU context otherwise.
 */
export async function choosePresentation(gpu = globalThis.navigator?.gpu) {
  try {
    const adapter = await gpu?.requestAdapter();
    if (!adapter || adapter.info?.isFallbackAdapter || adapter.isFallbackAdapter) return 'readback';
    return 'webgpu';
  } catch {
    return 'readback';
  }
}

/** The mime type of the recorded clip: VP8 WebM (the quickest encoder to start) where the recorder has it. */
export function recordingType() {
  const types = ['video/webm;codecs=vp8', 'video/webm;codecs=vp9', 'video/webm'];
  return types.find((t) => globalThis.MediaRecorder?.isTypeSupported?.(t)) ?? 'video/webm';
}
