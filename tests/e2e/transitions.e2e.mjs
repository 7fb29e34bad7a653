// The transition library in Debian's Chromium with WebGPU (SwiftShader; the
// preview presents by read-back) against the real host: saved items written
// into UserData/Transition/ as the transition editor writes them are listed
// with their previews and registered with the renderer; a broken shader is
// listed with its error; a preview name that points elsewhere is never
// served; an item dragged onto the cut between two clips plays in the
// editor's preview; "edit" opens the transition editor with the item.
//
// The transition editor is stood in for by a fixture plug-in that shows the
// context it receives (fixtures/plugins/fixture-transition-context).
//
//   node transitions.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPlugin } from '../../web/plugins/build.js';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-transitions-e2e-'));
const dataHome = path.join(tmp, 'data');
const appData = path.join(dataHome, 'com.fennlow.video');
const folder = path.join(appData, 'UserData', 'Transition');
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media');
for (const d of [folder, workDir, mediaDir]) fs.mkdirSync(d, { recursive: true });
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);

// Top half: picture B; bottom half: A and B mixed by the progress. At the
// midpoint of red -> blue the bottom is the linear-light mix, about
// (186, 0, 186) on screen, which a plain crossfade of the top never shows.
const SHADER = `@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    let color_a = sample_a(in.local_uv);
    let color_b = sample_b(in.local_uv);
    if (in.local_uv.y < 0.5) {
        return color_b;
    }
    return mix(color_a, color_b, transition.progress);
}
`;

// Fields in the order the transition editor writes them.
function item(id, fields = {}) {
  return {
    id,
    name: fields.name ?? id,
    author: fields.author ?? 'Admin',
    type: 'custom',
    version: '1.0.0',
    key: id,
    image_src: fields.image_src ?? `${id}.webp`,
    shader_src: fields.shader_src ?? SHADER,
    shader_type: 'script',
    creationDate: '2026/1/1 08:00:00',
  };
}
function save(value) {
  const file = path.join(folder, `${value.id}.json`);
  fs.writeFileSync(file, JSON.stringify(value, null, 2));
  return file;
}

const GOOD = item('TR_260101_080001', { name: '<b>上下</b> & wipe', author: '<i>Ada</i>' });
const BROKEN = item('TR_260101_080002', { name: 'broken', shader_src: '@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n    return vec4<f32>(1.0, 0.0;\n}\n' });
// A real picture outside the folder, at the place each hostile name points to.
const outside = path.join(appData, 'outside.webp');
const HOSTILE_UP = item('TR_260101_080003', { name: 'up', image_src: '../../outside.webp' });
const HOSTILE_ABS = item('TR_260101_080004', { name: 'absolute', image_src: outside });
const goodFile = save(GOOD);
save(BROKEN);
save(HOSTILE_UP);
save(HOSTILE_ABS);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=160x90:rate=10', '-t', '0.5', '-c:v', 'libwebp_anim', '-loop', '0', path.join(folder, `${GOOD.id}.webp`)]);
fs.copyFileSync(path.join(folder, `${GOOD.id}.webp`), outside);

// Two solid clips: red, then blue.
const red = path.join(mediaDir, 'red.webm');
const blue = path.join(mediaDir, 'blue.webm');
ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:size=320x180:rate=30', '-t', '2', '-c:v', 'libvpx', '-b:v', '200k', red]);
ffmpeg(['-f', 'lavfi', '-i', 'color=c=blue:size=320x180:rate=30', '-t', '2', '-c:v', 'libvpx', '-b:v', '200k', blue]);

const fixtureOut = path.join(tmp, 'fixture');
await buildPlugin(path.join(here, 'fixtures', 'plugins', 'fixture-transition-context'), fixtureOut, { logLevel: 'error' });

const context = await launchChromium(path.join(tmp, 'profile'), ['--enable-unsafe-webgpu']);

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' }, children);
  const origin = new URL(host.url).origin;
  await context.route(`${origin}/assets/plugins/plugin-transition/index.js`, (route) =>
    route.fulfill({ body: fs.readFileSync(path.join(fixtureOut, 'index.js')), contentType: 'text/javascript' }),
  );

  const page = await context.newPage();
  await page.setViewportSize({ width: 1400, height: 860 });
  const pageErrors = [];
  const localPaths = [];
  const warnings = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  page.on('console', (m) => {
    if (m.type() === 'warning' || m.type() === 'error') warnings.push(m.text());
  });
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/local') localPaths.push(u.searchParams.get('path'));
  });
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined);
  const entry = (id) => page.locator(`.tl-item[data-transition-id="${id}"]`);
  const library = () => page.evaluate(() => JSON.parse(JSON.stringify(window.fennlowEditor.library)));

  await step('built-ins from the renderer with their animated previews', async () => {
    await page.locator('.left-tab[data-tab="transitions"]').click();
    await waitFor('library loaded', async () => {
      const l = await library();
      return l.gpu === 'ready' && !l.loading && l.items.length === 4;
    }, 30000);
    const builtins = page.locator('.tl-item[data-kind="builtin"]');
    assert.deepEqual(await builtins.evaluateAll((els) => els.map((e) => e.dataset.transitionId)), ['0', '1', '2', '3']);
    await waitFor('previews decoded', () =>
      builtins.locator('img').evaluateAll((imgs) => imgs.every((i) => i.complete && i.naturalWidth === 192)), 10000);
    assert.deepEqual(await builtins.locator('.tl-name').allInnerTexts(), ['Crossfade', 'Blinds', 'Grid reveal', 'Dip to black']);
  });

  await step('a saved item is registered and listed with its preview, name and author as text', async () => {
    const good = entry(GOOD.id);
    assert.equal(await good.getAttribute('data-status'), 'ready');
    await waitFor('item preview', () => good.locator('img').evaluate((i) => i.complete && i.naturalWidth === 160), 10000);
    assert.equal(await good.locator('.tl-name').innerText(), GOOD.name);
    assert.equal(await good.locator('.tl-author').innerText(), `by ${GOOD.author}`);
    assert.equal(await good.locator('b, i').count(), 0);
    const ids = await page.evaluate(() => window.fennlowPreview.renderer.getTransitionTypes());
    const mine = ids.find((t) => t.id === GOOD.id);
    assert.deepEqual([mine?.key, mine?.is_private], [GOOD.id, true]);
  });

  await step('a saved item whose shader does not compile is listed with the error', async () => {
    const broken = entry(BROKEN.id);
    assert.equal(await broken.getAttribute('data-status'), 'error');
    assert.match(await broken.locator('[data-testid="transition-error"]').innerText(), /Shader compile error/);
    assert.equal(await broken.getAttribute('draggable'), 'false');
  });

  await step('preview names that point outside the Transition folder are not served', async () => {
    for (const id of [HOSTILE_UP.id, HOSTILE_ABS.id]) {
      const img = entry(id).locator('img');
      await waitFor(`${id} preview settled`, () => img.evaluate((i) => i.complete), 10000);
      assert.equal(await img.evaluate((i) => i.naturalWidth), 0, id);
    }
    assert.ok(localPaths.length >= 2, 'the previews were asked for');
    for (const p of localPaths) assert.ok(p.startsWith(folder + path.sep) || p.startsWith(mediaDir + path.sep), p);
    assert.ok(!localPaths.includes(outside));
  });

  await step('an item dragged onto the cut plays in the preview: blended pixels at the midpoint', async () => {
    const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
    await call('e2e.dialog.answer', { dialog: 'open', value: workDir });
    await page.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    await call('e2e.dialog.answer', { dialog: 'open', value: [red, blue] });
    await page.locator('.left-tab[data-tab="media"]').click();
    await page.locator('[data-action="import"]').click();
    await waitFor('two bin items', async () => (await page.locator('.bin-item').count()) === 2, 20000);
    await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const track = doc.tracks.find((t) => t.kind === 'video');
      const [a, b] = doc.media;
      edit(ops.addClip(doc, { trackUuid: track.uuid, start: 0, mediaUuid: a.uuid }), 'add clip');
      edit(ops.addClip(doc, { trackUuid: track.uuid, start: 2, mediaUuid: b.uuid }), 'add clip');
    });
    await waitFor('clips', async () => (await page.locator('.clip').count()) === 2);
    await page.locator('.left-tab[data-tab="transitions"]').click();
    const zoom = await page.evaluate(() => window.fennlowEditor.view.zoom);
    const lane = page.locator('.track-row[data-kind="video"] .lane').first();
    const box = await lane.boundingBox();
    await entry(GOOD.id).dragTo(lane, { targetPosition: { x: 2 * zoom + 5, y: box.height / 2 } });
    const doc = await page.evaluate(() => JSON.parse(JSON.stringify(window.fennlowEditor.project.doc)));
    assert.equal(doc.transitions.length, 1);
    const [tr] = doc.transitions;
    const byStart = Object.fromEntries(doc.clips.map((c) => [c.start, c.uuid]));
    assert.deepEqual([tr.transitionId, tr.name, tr.fromClip, tr.toClip], [GOOD.id, GOOD.name, byStart[0], byStart[2]]);
    await page.locator(`.transition-item[data-transition="${tr.uuid}"]`).waitFor();

    // A drop away from any cut adds nothing.
    await entry('3').dragTo(lane, { targetPosition: { x: 1 * zoom, y: box.height / 2 } });
    assert.equal(await page.evaluate(() => window.fennlowEditor.project.doc.transitions.length), 1);

    // The midpoint of a 1 s transition centred on the cut at 2 s.
    await page.evaluate(() => (window.fennlowEditor.playback.time = 2));
    const preview = await page.evaluate(() => ({ kind: window.fennlowPreview?.kind, presentation: window.fennlowPreview?.presentation }));
    assert.deepEqual(preview, { kind: 'webgpu', presentation: 'readback' });
    const near = (px, want, tol = 24) => px.every((v, i) => Math.abs(v - want[i]) <= tol);
    let last;
    await waitFor('blended pixels in the preview', async () => {
      last = await page.evaluate(async () => {
        await window.fennlowPreview.settled();
        const canvas = document.querySelector('.preview-canvas');
        const ctx = canvas.getContext('2d');
        const at = (fx, fy) => Array.from(ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data);
        return { top: at(0.5, 0.25), bottom: at(0.5, 0.75), size: [canvas.width, canvas.height] };
      });
      return near(last.top, [0, 0, 255, 255]) && near(last.bottom, [186, 0, 186, 255]);
    }, 20000).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(last)}\n${warnings.slice(-8).join('\n')}`);
    });
    // The screenshot in docs/: tall enough to show the whole library.
    await page.setViewportSize({ width: 1400, height: 1200 });
    await page.locator('.tl-body').evaluate((el) => (el.scrollTop = 0));
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(shots, 'transition-library.png') });
    await page.setViewportSize({ width: 1400, height: 860 });
  });

  await step('"edit" opens the transition editor with the saved item and its file', async () => {
    await entry(GOOD.id).hover();
    await entry(GOOD.id).locator('[data-action="edit-transition"]').click();
    const popup = page.locator('.plugin-popup[data-plugin="plugin-transition"]');
    await popup.waitFor({ state: 'visible' });
    const shown = JSON.parse(await popup.locator('[data-testid="transition-context"]').innerText());
    assert.deepEqual(shown, { ...GOOD, file: goodFile });
    assert.deepEqual(Object.keys(shown), [...Object.keys(GOOD), 'file']);
    await popup.locator('.plugin-popup-close').click();
    await popup.waitFor({ state: 'hidden' });
  });

  await step('the library reloads when the transition editor reports a save', async () => {
    const next = item('TR_260101_080005', { name: 'fresh' });
    const file = save(next);
    await page.evaluate(([id, f]) => window.dispatchEvent(new CustomEvent('fennlow:transition-saved', { detail: { id, file: f } })), [next.id, file]);
    await entry(next.id).waitFor({ timeout: 15000 });
    await waitFor('registered', async () => (await entry(next.id).getAttribute('data-status')) === 'ready', 15000);
  });

  await step('without WebGPU (the desktop engine): built-ins listed, a clear note, saved items kept but not compiled', async () => {
    const plain = await context.newPage();
    await plain.addInitScript(() => Object.defineProperty(Navigator.prototype, 'gpu', { get: () => undefined }));
    plain.on('pageerror', (e) => pageErrors.push(e));
    await plain.goto(host.url);
    await plain.locator('.left-tab[data-tab="transitions"]').click();
    await plain.waitForFunction(() => window.fennlowEditor?.library.gpu === 'missing' && !window.fennlowEditor.library.loading && window.fennlowEditor.library.items.length > 0, null, { timeout: 20000 });
    assert.equal(await plain.locator('.tl-item[data-kind="builtin"]').count(), 4);
    assert.match(await plain.locator('[data-testid="transitions-no-gpu"]').innerText(), /--browser/);
    assert.equal(await plain.locator(`.tl-item[data-transition-id="${GOOD.id}"]`).getAttribute('data-status'), 'nogpu');
    assert.equal(await plain.locator('.preview-canvas').getAttribute('data-renderer'), 'canvas2d');
    await plain.close();
  });

  await step('no uncaught page errors', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close();
  for (const c of children) c.kill('SIGTERM');
  if (!process.env.FENNLOW_E2E_SHOTS) fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());
