// Runs the renderer benchmark page in headless Chromium (WebGPU on
// SwiftShader here) and prints the figures beside their baselines.
//
//   node bench/renderer/run.mjs build/web/wasm [frames per round] [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, rendererMounts, serve } from '../../tests/e2e/renderer/harness.mjs';

const [wasmDir = 'build/web/wasm', frames = '60', rounds = '3'] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const server = await serve(rendererMounts(path.resolve(wasmDir), here));
const browser = await openBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}?frames=${frames}&rounds=${rounds}`);
  const res = await page.evaluate(() => window.benchResult);
  if (res.error) throw new Error(res.error);
  const f = (x, d = 1) => x.toFixed(d);
  console.log(`adapter: ${res.adapter || '(unnamed)'}; ${res.frames} frames x ${res.rounds} rounds, medians`);
  console.log('| 1280x720 | frames/s | runs |');
  console.log('|---|---|---|');
  console.log(`| bare clear + blit pass (baseline) | ${f(res.bare_fps)} | ${res.bare_runs.map((x) => f(x)).join(', ')} |`);
  console.log(`| full scene: 4 layers + transition + blur | ${f(res.full_fps)} | ${res.full_runs.map((x) => f(x)).join(', ')} |`);
  console.log(`ratio full / bare: ${f(res.full_fps / res.bare_fps, 2)} (target >= 0.5)`);
  console.log(`planning one frame (core, JSON in, plan + uniforms out): ${f(res.plan_ms * 1000, 1)} us (target <= 200 us); ` +
              `baseline JSON.parse of the same scene: ${f(res.json_parse_ms * 1000, 1)} us`);
} finally {
  await browser.close();
  server.close();
}
