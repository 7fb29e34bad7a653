// Pixel checks of the WebGPU renderer in headless Chromium (SwiftShader,
// read-back): runs every case of cases.js and reports each.
//
//   node pixels.e2e.mjs <folder holding fennlow_render.js and .wasm>
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { openBrowser, rendererMounts, serve } from './harness.mjs';

const wasmDir = path.resolve(process.argv[2] ?? '');
const here = path.dirname(fileURLToPath(import.meta.url));
const server = await serve(rendererMounts(wasmDir, here));
const browser = await openBrowser();
let failed = 0;
try {
  const page = await browser.context.newPage();
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  page.on('console', (m) => {
    if (m.type() === 'error') pageErrors.push(new Error(m.text()));
  });
  await page.goto(server.url);
  await page.waitForFunction(() => window.casesReady === true, null, { timeout: 30000 });
  const names = await page.evaluate(() => window.caseNames);
  for (const name of names) {
    const error = await page.evaluate((n) => window.runCase(n), name);
    if (error) {
      failed++;
      console.log(`not ok - ${name}\n${error}`);
    } else {
      console.log(`ok - ${name}`);
    }
  }
  for (const e of pageErrors) {
    failed++;
    console.log(`not ok - page error: ${e.message}`);
  }
} finally {
  await browser.close();
  server.close();
}
console.log(failed ? `${failed} failed` : 'all passed');
process.exit(failed ? 1 : 0);
