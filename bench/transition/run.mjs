// Runs the transition editor benchmark page in headless Chromium (WebGPU on
// SwiftShader here) and prints the figures beside their baselines.
//
//   node bench/transition/run.mjs build/web/wasm [frames per round] [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, rendererMounts, serve } from '../../tests/e2e/renderer/harness.mjs';

const [wasmDir = 'build/web/wasm', frames = '60', rounds = '5'] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const server = await serve({
  ...rendererMounts(path.resolve(wasmDir), here),
  '/plugin/': path.join(root, 'web/plugins/plugin-transition'),
});
const browser = await openBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${server.url}?frames=${frames}&rounds=${rounds}`);
  await page.waitForFunction(() => window.benchResult, null, { timeout: 600000 });
  const res = await page.evaluate(() => window.benchResult);
  if (res.error) throw new Error(res.error);
  const f = (x, d = 1) => x.toFixed(d);
  const runs = (xs) => xs.map((x) => f(x)).join(', ');
  console.log(`adapter: ${res.adapter || '(unnamed)'}; 640x360 preview, read-back presentation; medians of ${res.rounds} rounds`);
  console.log('| compile to first frame | ms | runs | ratio to one frame |');
  console.log('|---|---|---|---|');
  console.log(`| one preview frame, slot already compiled (baseline) | ${f(res.compile.frame)} | ${runs(res.compileRuns.frame)} | 1.00 |`);
  console.log(`| template (22 lines) | ${f(res.compile.template)} | ${runs(res.compileRuns.template)} | ${f(res.compile.template / res.compile.frame, 2)} |`);
  console.log(`| ${res.longLines}-line shader | ${f(res.compile.long)} | ${runs(res.compileRuns.long)} | ${f(res.compile.long / res.compile.frame, 2)} |`);
  console.log('');
  console.log(`| preview, ${res.frames} frames per round | frames/s | runs | ratio to plain |`);
  console.log('|---|---|---|---|');
  console.log(`| plain layer, no transition (baseline) | ${f(res.fps.plain)} | ${runs(res.fpsRuns.plain)} | 1.00 |`);
  console.log(`| template through slot 99 | ${f(res.fps.template)} | ${runs(res.fpsRuns.template)} | ${f(res.fps.template / res.fps.plain, 2)} |`);
  console.log(`| ${res.longLines}-line shader through slot 99 | ${f(res.fps.long)} | ${runs(res.fpsRuns.long)} | ${f(res.fps.long / res.fps.plain, 2)} |`);
} finally {
  await browser.close();
  server.close();
}
