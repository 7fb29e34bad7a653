// Runs the preview frame benchmark page in headless Chromium (WebGPU on
// SwiftShader here) and prints its figures beside the baseline and the target.
//
//   node bench/preview/run.mjs build/web/wasm [frames per round] [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, rendererMounts, serve } from '../../tests/e2e/renderer/harness.mjs';

const [wasmDir = 'build/web/wasm', frames = '60', rounds = '3'] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
// The preview's modules import the page's logger (web/src/log.js) beside the renderer.
const src = path.resolve(here, '../../web/src');
const server = await serve({ '/': src, ...rendererMounts(path.resolve(wasmDir), here) });
const browser = await openBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}?frames=${frames}&rounds=${rounds}`);
  await page.waitForFunction(() => window.benchResult !== undefined, null, { timeout: 0 });
  const res = await page.evaluate(() => window.benchResult);
  if (res.error) throw new Error(res.error);
  const f = (x, d = 1) => x.toFixed(d);
  console.log(`adapter: ${res.adapter || '(unnamed)'}; ${res.frames} frames x ${res.rounds} rounds, medians`);
  console.log(`1920x1080 frame: 4 video layers scaled/turned/faded (textures ${res.textures.join(', ')}) + a styled subtitle`);
  console.log('| path | frames/s | runs |');
  console.log('|---|---|---|');
  console.log(`| 2D canvas, as the desktop window draws it (baseline) | ${f(res.canvas_fps)} | ${res.canvas_runs.map((x) => f(x)).join(', ')} |`);
  console.log(`| GPU preview: uploads + scene | ${f(res.gpu_fps)} | ${res.gpu_runs.map((x) => f(x)).join(', ')} |`);
  console.log(`ratio GPU / 2D canvas: ${f(res.gpu_fps / res.canvas_fps, 2)}; GPU / target 30 fps: ${f(res.gpu_fps / 30, 2)} (target >= 1)`);
} finally {
  await browser.close();
  server.close();
}
