// Preview frame benchmark page: one 1920 × 1080 preview frame of four video
// layers, each scaled, moved, turned and faded, and a styled subtitle, as
// the editor's GPU preview draws it: every layer's new picture uploaded at
// its drawn size (the preview's per-frame work; decoding is the browser's),
// the subtitle texture kept, the scene built by the preview's own sceneOf
// and placement, then rendered. Baseline: the same frame on a 2D canvas,
// as the desktop window's preview draws it.
import { sceneOf, wholeFrame } from '/renderer/index.js';
import { WgpuRenderer } from '/renderer/wgpu_renderer.js';
import { drawSubtitle, placement } from '/renderer/frame.js';

const W = 1920;
const H = 1080;
const params = new URLSearchParams(location.search);
const FRAMES = Number(params.get('frames') ?? 60);
const ROUNDS = Number(params.get('rounds') ?? 3);

// Four 1080p sources, each with its picture settings.
const CLIPS = [
  { transform: { x: -480, y: -270, scale: 0.5, rotation: 0, opacity: 0.9 } },
  { transform: { x: 480, y: -270, scale: 0.55, rotation: 8, opacity: 0.8 } },
  { transform: { x: -480, y: 270, scale: 0.45, rotation: -12, opacity: 0.7 }, crop: { left: 0.1, right: 0.1, top: 0, bottom: 0 } },
  { transform: { x: 400, y: 250, scale: 0.6, rotation: 20, opacity: 0.6 }, fit: 'fill' },
];
const SUBTITLE = 'A styled subtitle line 样式字幕';

function source(seed) {
  const c = document.createElement('canvas');
  c.width = W;
  c.height = H;
  const ctx = c.getContext('2d');
  const g = ctx.createLinearGradient(0, 0, W, H);
  g.addColorStop(0, `hsl(${seed * 70}, 70%, 40%)`);
  g.addColorStop(1, `hsl(${seed * 70 + 120}, 70%, 60%)`);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, W, H);
  return c;
}

// A new frame of a "video": a moving bar, as a playing source changes.
function advance(c, n) {
  const ctx = c.getContext('2d');
  ctx.fillStyle = `hsl(${(n * 7) % 360}, 80%, 50%)`;
  ctx.fillRect((n * 37) % W, 0, 24, H);
}

async function fps(renderOne) {
  for (let i = 0; i < 3; i++) await renderOne(i);
  const t0 = performance.now();
  for (let i = 0; i < FRAMES; i++) await renderOne(i + 3);
  return (FRAMES * 1000) / (performance.now() - t0);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function run() {
  const r = await WgpuRenderer.new(null, W, H, { presentation: 'readback' });
  const device = r.device;
  const sources = CLIPS.map((_, i) => source(i + 1));
  const places = CLIPS.map((clip) => placement(W, H, W, H, clip));
  r.updateClipTexture('bg', new Uint8Array([0, 0, 0, 255]), 1, 1, 0);
  const sub = document.createElement('canvas');
  sub.width = W;
  sub.height = H;
  drawSubtitle(sub.getContext('2d'), SUBTITLE, W, H);
  await r.updateClipTextureFromElement('sub', sub, W, H, 0);

  const layers = CLIPS.map((clip, i) => ({ kind: 'video', clip, opacity: 1, id: `v${i}` }));
  const subLayer = { kind: 'subtitle', text: SUBTITLE, opacity: 1, id: 'sub' };
  const frame = { width: W, height: H, time: 0, layers: [...layers, subLayer] };
  const placeOf = new Map([...layers.map((l, i) => [l, places[i]]), [subLayer, wholeFrame(W, H)]]);

  const gpu = async (n) => {
    for (const [i, l] of layers.entries()) {
      advance(sources[i], n);
      const p = places[i];
      const [sx, sy, sw, sh] = p.source;
      const whole = sx === 0 && sy === 0 && sw === W && sh === H;
      await r.updateClipTextureFromElement(l.id, sources[i], p.texture[0], p.texture[1], n / 30, whole ? undefined : p.source);
    }
    frame.time = n / 30;
    const scene = sceneOf(frame, (l) => l.id, new Set(['0']), (l) => placeOf.get(l));
    // The layer below everything is the preview's black background.
    scene.layers[0].uuid = 'bg';
    lastPlan = await r.renderScene(JSON.stringify(scene));
    await device.queue.onSubmittedWorkDone();
  };
  let lastPlan = null;

  const canvas = document.createElement('canvas');
  canvas.width = W;
  canvas.height = H;
  const ctx = canvas.getContext('2d', { alpha: false });
  const canvas2d = async (n) => {
    ctx.globalAlpha = 1;
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, W, H);
    for (const [i, p] of places.entries()) {
      advance(sources[i], n);
      const [sx, sy, sw, sh] = p.source;
      ctx.save();
      ctx.globalAlpha = p.opacity;
      ctx.translate(...p.centre);
      ctx.rotate(p.angle);
      ctx.drawImage(sources[i], sx, sy, sw, sh, -p.size[0] / 2, -p.size[1] / 2, ...p.size);
      ctx.restore();
    }
    ctx.globalAlpha = 1;
    ctx.drawImage(sub, 0, 0);
    // Wait for the canvas to be drawn, as a shown frame is.
    ctx.getImageData(0, 0, 1, 1);
  };

  await gpu(0);
  if (lastPlan?.skipped?.length) throw new Error('layers skipped: ' + JSON.stringify(lastPlan.skipped));
  const gpuRuns = [];
  const canvasRuns = [];
  for (let i = 0; i < ROUNDS; i++) {
    canvasRuns.push(await fps(canvas2d));
    gpuRuns.push(await fps(gpu));
  }
  return {
    frames: FRAMES, rounds: ROUNDS,
    gpu_fps: median(gpuRuns), canvas_fps: median(canvasRuns), gpu_runs: gpuRuns, canvas_runs: canvasRuns,
    textures: places.map((p) => p.texture.join('x')),
    adapter: (await navigator.gpu.requestAdapter())?.info?.description ?? '',
  };
}

window.benchResult = run().then(
  (res) => { document.getElementById('out').textContent = JSON.stringify(res, null, 2); return res; },
  (e) => ({ error: e?.stack ?? String(e) }));
