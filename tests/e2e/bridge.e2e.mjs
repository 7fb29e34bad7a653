// Loads the embedded page in Debian's Chromium from a running host and
// drives the page bridge: token hand-over, frontend-ready, JSON and binary
// calls, a host event and a local file read with a Range request.
//
//   node bridge.e2e.mjs <fennlow executable> <e2e host executable>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost as start, waitFor } from './harness.mjs';

const [fennlowExe, e2eHostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-e2e-'));
const children = [];
const startHost = (exe, args) => start(exe, args, { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data') }, children);
const { step, finish } = createSteps();

async function openPage(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url);
  await page.waitForFunction(() => window.fennlow !== undefined);
  return { page, errors };
}

const context = await launchChromium(path.join(tmp, 'profile'));

try {
  const host = await startHost(fennlowExe, ['--serve']);
  const { page, errors } = await openPage(context, host.url);

  await step('page loads from the embedded assets with its title bar', async () => {
    assert.equal(await page.title(), 'Fennlow');
    assert.equal(await page.locator('header.titlebar .titlebar-buttons button').count(), 3);
  });

  await step('token leaves the address bar for an HttpOnly cookie', async () => {
    await waitFor('token removal', () => !page.url().includes('token='));
    const token = new URL(host.url).searchParams.get('token');
    assert.ok(!(await page.evaluate(() => document.cookie)).includes(token));
  });

  await step('the host receives frontend-ready', async () => {
    await waitFor('frontend-ready in the host output', () => host.output().includes('frontend-ready'));
  });

  await step('JSON calls: results and error texts', async () => {
    const r = await page.evaluate(async (dir) => {
      const { invoke } = window.fennlow;
      const file = `${dir}/json.bin`;
      await invoke('native_write_binary', { path: file, data: [0, 1, 127, 255] });
      const exists = await invoke('native_exists', { path: file });
      const back = Array.from(await invoke('native_read_binary', { path: file }));
      const errors = [];
      for (const [cmd, args] of [
        ['no_such_command', {}],
        ['native_copy_file', { src: file }],
        ['native_exists', { path: 5 }],
      ]) {
        try {
          await invoke(cmd, args);
          errors.push(null);
        } catch (e) {
          errors.push(e);
        }
      }
      return { exists, back, errors };
    }, tmp);
    assert.equal(r.exists, true);
    assert.deepEqual(r.back, [0, 1, 127, 255]);
    assert.equal(r.errors[0], 'command no_such_command not found');
    assert.equal(r.errors[1], 'command native_copy_file missing required key dst');
    assert.match(r.errors[2], /^invalid args `path` for command `native_exists`: /);
  });

  await step('binary calls: a Uint8Array frame and a view into it arrive as the same bytes', async () => {
    const r = await page.evaluate(async (dir) => {
      const { invoke } = window.fennlow;
      const frame = new Uint8ClampedArray(1280 * 720 * 4);
      for (let i = 0; i < frame.length; i++) frame[i] = (i * 31 + (i >> 9)) & 255;
      const file = `${dir}/frame.rgba`;
      await invoke('native_write_binary', { path: file, data: frame });
      const back = await invoke('native_read_binary', { path: file });
      let same = back.length === frame.length;
      for (let i = 0; same && i < frame.length; i++) same = back[i] === frame[i];
      // Only a view's own bytes travel; a scratch write lands the same.
      const part = `${dir}/part.bin`;
      await invoke('native_write_binary', { path: part, data: frame.subarray(5, 1005), scratch: true });
      const partBack = Array.from(await invoke('native_read_binary', { path: part }));
      const samePart = partBack.length === 1000 && partBack.every((v, i) => v === frame[i + 5]);
      return { same, samePart, size: await invoke('native_get_file_size', { path: file }) };
    }, tmp);
    assert.equal(r.size, 1280 * 720 * 4);
    assert.equal(r.same, true);
    assert.equal(r.samePart, true);
  });

  await step('convertFileSrc reads a local file with a Range request, once its folder is granted', async () => {
    const file = path.join(tmp, 'clip one.txt');
    fs.writeFileSync(file, 'abcdefghijklmnopqrstuvwxyz');
    const read = (p) => page.evaluate(async (p) => {
      const url = window.fennlow.convertFileSrc(p);
      const res = await fetch(url, { headers: { Range: 'bytes=2-5' } });
      return { url, status: res.status, body: await res.text(), range: res.headers.get('content-range') };
    }, p);
    // Nothing handed it over yet: refused, with the reason.
    const refused = await read(file);
    assert.equal(refused.status, 403);
    assert.match(refused.body, /has not been opened in this program/);
    // The work directory is the program's own.
    await page.evaluate((dir) => window.fennlow.invoke('set_work_dir', { workDir: dir }), tmp);
    const r = await read(file);
    assert.equal(r.status, 206);
    assert.equal(r.body, 'cdef');
    assert.equal(r.range, 'bytes 2-5/26');
    assert.ok(!r.url.includes('token'));
  });

  await step('window buttons fail quietly without a desktop window', async () => {
    for (const label of ['Minimise', 'Maximise', 'Close']) await page.getByLabel(label).click();
    await page.waitForTimeout(300);
    assert.deepEqual(errors, []);
  });

  // The e2e host adds one command that makes the host send an event.
  const eventHost = await startHost(e2eHostExe, []);
  const second = await openPage(context, eventHost.url);
  await step('a host event reaches a listener in the page', async () => {
    const got = await second.page.evaluate(async () => {
      const { listen, invoke } = window.fennlow;
      const received = new Promise((resolve) => listen('python-status', (e) => resolve(e)));
      await invoke('e2e.emit', { event: 'python-status', payload: { status: 'ready', port: 8000 } });
      return received;
    });
    assert.deepEqual(got, { event: 'python-status', payload: { status: 'ready', port: 8000 } });
  });
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());
