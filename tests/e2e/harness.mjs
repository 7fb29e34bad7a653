// Shared pieces of the browser tests: starting a host, Debian's Chromium,
// waiting, and numbered steps with a summary.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { chromium } from 'playwright-core';

/** Starts a host that prints FENNLOW_URL=...; answers {child, url, output()}. */
export function startHost(exe, args, env, children) {
  return new Promise((resolve, reject) => {
    // The update check at start-up goes to a closed local port unless a test
    // serves releases: the tests never reach the internet.
    const quiet = { FENNLOW_UPDATE_URL: 'http://127.0.0.1:9/update/update.json' };
    const child = spawn(exe, args, { stdio: ['pipe', 'pipe', 'inherit'], env: { ...quiet, ...process.env, ...env } });
    children.push(child);
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${exe}: no FENNLOW_URL within 30 s:\n${out}`)), 30000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/^FENNLOW_URL=(\S+)$/m);
      if (m) {
        clearTimeout(timer);
        resolve({ child, url: m[1], output: () => out });
      }
    });
    child.on('exit', (code, signal) => {
      clearTimeout(timer);
      reject(new Error(`${exe} exited (${code ?? signal}):\n${out}`));
    });
  });
}

export async function waitFor(what, check, ms = 5000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

/**
 * `extraArgs`: more Chromium switches, e.g. ['--enable-unsafe-webgpu'];
 * `locale`: the browser's language (the page follows it), e.g. 'zh-CN'.
 */
export async function launchChromium(profileDir, extraArgs = [], { locale } = {}) {
  const context = await chromium.launchPersistentContext(path.join(profileDir), {
    executablePath: '/usr/bin/chromium',
    headless: true,
    ...(locale ? { locale } : {}),
    args: ['--no-sandbox', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required', ...extraArgs],
  });
  // The editor asks before a page with unsaved edits is left (beforeunload);
  // tests reload and leave such pages, so they answer "leave". Other
  // dialogs are dismissed, as Playwright does by default.
  context.on('page', (page) => page.on('dialog', (d) => (d.type() === 'beforeunload' ? d.accept() : d.dismiss())));
  return context;
}

/** Named steps: a failing step is reported and the run goes on. */
export function createSteps() {
  const results = [];
  return {
    async step(name, fn) {
      try {
        await fn();
        results.push([name, true]);
        console.log(`ok - ${name}`);
      } catch (e) {
        results.push([name, false]);
        console.log(`not ok - ${name}\n${e.stack ?? e}`);
      }
    },
    finish() {
      const passed = results.filter(([, ok]) => ok).length;
      const failed = results.length - passed;
      console.log(`${passed} passed, ${failed} failed`);
      return failed === 0 && passed > 0 ? 0 : 1;
    },
  };
}

/**
 * Loads a plug-in's code the way opening it does (plug-ins load when first
 * opened, not with the page); resolves once it is installed, throws with its
 * error when it failed.
 */
export async function loadPlugin(page, id, ms = 20000) {
  await page.waitForFunction((p) => window.fennlowPlugins?.items.some((i) => i.entry.package === p), id, { timeout: ms });
  const { state, error } = await page.evaluate(async (p) => {
    const item = await window.fennlowPlugins.load(p);
    return { state: item.state, error: item.error };
  }, id);
  if (state !== 'ready') throw new Error(`${id} did not load (${state}): ${error}`);
}
