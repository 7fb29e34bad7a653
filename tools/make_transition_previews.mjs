// Makes the built-in transitions' animated previews from the renderer itself:
// the renderer runs in Debian's headless Chromium with WebGPU (read-back),
// draws every built-in between two test pictures frame by frame, and FFmpeg
// encodes the frames as a looping animated WebP named by the transition's
// key (T000-crossfade.webp, ...). The files are committed; run this again
// only when a built-in transition changes.
//
//   node tools/make_transition_previews.mjs [--wasm build/web/wasm] [--out web/public/resource/images/transitions]
//
// Needs a build (for the renderer core's web assembly), /usr/bin/chromium,
// ffmpeg with libwebp, and playwright-core from tests/e2e (scripts/setup.sh).
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { chromium } = createRequire(path.join(root, 'tests/e2e/package.json'))('playwright-core');

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? path.resolve(process.argv[i + 1]) : fallback;
}
const wasmDir = option('--wasm', path.join(root, 'build/web/wasm'));
const outDir = option('--out', path.join(root, 'web/public/resource/images/transitions'));

// Small on purpose: the library shows them at about 110 × 62 pixels.
const WIDTH = 192;
const HEIGHT = 108;
const FPS = 20;
const HOLD_START = 6;
const RAMP = 30;
const HOLD_END = 8;

const PAGE = `<!doctype html><meta charset="utf-8"><script type="module">
import { WgpuRenderer } from '/renderer/wgpu_renderer.js';
const W = ${WIDTH}, H = ${HEIGHT};
function picture(from, to, label) {
  const c = document.createElement('canvas');
  c.width = W; c.height = H;
  const g = c.getContext('2d');
  const grad = g.createLinearGradient(0, 0, W, H);
  grad.addColorStop(0, from); grad.addColorStop(1, to);
  g.fillStyle = grad; g.fillRect(0, 0, W, H);
  g.fillStyle = 'rgba(255,255,255,0.15)';
  for (let x = 0; x < W; x += 16) g.fillRect(x, 0, 1, H);
  for (let y = 0; y < H; y += 16) g.fillRect(0, y, W, 1);
  g.fillStyle = '#fff'; g.font = 'bold 44px sans-serif'; g.textAlign = 'center'; g.textBaseline = 'middle';
  g.fillText(label, W / 2, H / 2);
  return g.getImageData(0, 0, W, H).data;
}
window.render = async (progressList) => {
  const r = await WgpuRenderer.new(null, W, H, { presentation: 'readback', wasmUrl: '/wasm/fennlow_render.js' });
  r.updateClipTexture('A', picture('#ff416c', '#ff4b2b', 'A'), W, H, 0);
  r.updateClipTexture('B', picture('#1fa2ff', '#12d8fa', 'B'), W, H, 0);
  const out = [];
  for (const t of r.getTransitionTypes().filter((t) => !t.is_private)) {
    const frames = [];
    for (const p of progressList) {
      const layer = { uuid: 'A', secondary_uuid: 'B', matrix: [W,0,0,0, 0,H,0,0, 0,0,1,0, 0,0,0,1], opacity: 1,
                      transition_id: t.id, transition_progress: p };
      await r.renderScene(JSON.stringify({ layers: [layer], filters: [], current_time: 0 }));
      const px = await r.readPixels();
      let s = '';
      for (let i = 0; i < px.data.length; i += 0x8000) s += String.fromCharCode(...px.data.subarray(i, i + 0x8000));
      frames.push(btoa(s));
    }
    out.push({ key: t.key, frames });
  }
  return out;
};
window.ready = true;
</script>`;

const TYPES = { '.js': 'text/javascript', '.wasm': 'application/wasm' };
function serve() {
  const mounts = { '/renderer/': path.join(root, 'web/src/renderer'), '/wasm/': wasmDir };
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    if (url.pathname === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(PAGE);
      return;
    }
    for (const [prefix, dir] of Object.entries(mounts)) {
      if (!url.pathname.startsWith(prefix)) continue;
      const file = path.resolve(dir, '.' + decodeURIComponent(url.pathname.slice(prefix.length - 1)));
      if (file.startsWith(dir + path.sep) && fs.existsSync(file)) {
        res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
        fs.createReadStream(file).pipe(res);
        return;
      }
    }
    res.writeHead(404).end();
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function encode(frames, file) {
  return new Promise((resolve, reject) => {
    const ff = spawn('ffmpeg', ['-hide_banner', '-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgba',
      '-s', `${WIDTH}x${HEIGHT}`, '-r', String(FPS), '-i', '-', '-c:v', 'libwebp_anim', '-lossless', '0',
      '-q:v', '70', '-compression_level', '6', '-loop', '0', '-an', file], { stdio: ['pipe', 'inherit', 'inherit'] });
    ff.on('error', reject);
    ff.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`ffmpeg exited with ${code}`))));
    for (const f of frames) ff.stdin.write(Buffer.from(f, 'base64'));
    ff.stdin.end();
  });
}

if (!fs.existsSync(path.join(wasmDir, 'fennlow_render.js'))) {
  console.error(`renderer core not found in ${wasmDir}; build first or pass --wasm <folder>`);
  process.exit(2);
}
const progress = [
  ...Array(HOLD_START).fill(0),
  ...Array.from({ length: RAMP }, (_, i) => (i + 1) / RAMP),
  ...Array(HOLD_END).fill(1),
];
const server = await serve();
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-previews-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--enable-unsafe-webgpu'],
});
try {
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('page:', e.message));
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await page.waitForFunction(() => window.ready === true);
  const results = await page.evaluate((p) => window.render(p), progress);
  fs.mkdirSync(outDir, { recursive: true });
  for (const { key, frames } of results) {
    const file = path.join(outDir, `${key}.webp`);
    await encode(frames, file);
    console.log(`${path.relative(root, file)}: ${frames.length} frames, ${fs.statSync(file).size} bytes`);
  }
} finally {
  await context.close();
  server.close();
  fs.rmSync(profile, { recursive: true, force: true });
}
