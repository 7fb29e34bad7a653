// What the preview shows where layers meet, in Debian's Chromium against the
// real host: a subtitle over a bright video, a picture on a second video
// track over Video 1, the order changed by dragging a track header and by
// its menu (and undone), double-clicked media appended to the track chosen,
// the same frame drawn by the GPU renderer (WebGPU on SwiftShader), a
// selected transition's properties, and "fit to window" on a two-hour
// timeline. Pixels are read from the preview canvas.
//
//   node compositing.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-compositing-'));
// Screenshots go where FENNLOW_E2E_SHOTS says (docs/ when taken for the docs).
const docsDir = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();
const mediaDir = path.join(tmp, 'media');
fs.mkdirSync(mediaDir);

/** A home of its own with a work directory chosen already (start-up asks for none). */
function hostEnv(name) {
  const dataHome = path.join(tmp, name, 'data');
  const workDir = path.join(tmp, name, 'work');
  for (const d of [workDir, path.join(dataHome, 'com.fennlow.video', 'stores')]) fs.mkdirSync(d, { recursive: true });
  fs.writeFileSync(path.join(dataHome, 'com.fennlow.video', 'stores', 'editor.json'), JSON.stringify({ workDir }));
  return { HOME: path.join(tmp, name), XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' };
}

// A white video, a cut-out (a red square on a transparent picture) and a
// two-hour video at one frame a second.
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
const white = path.join(mediaDir, 'white.webm');
const cutout = path.join(mediaDir, 'cutout.png');
const long = path.join(mediaDir, 'two hours.mp4');
ffmpeg(['-f', 'lavfi', '-i', 'color=c=white:s=640x360:r=25', '-t', '3', '-c:v', 'libvpx', '-b:v', '200k', white]);
ffmpeg(['-f', 'lavfi', '-i', 'color=c=red:s=640x360,format=rgba', '-vf', "geq=r='255':g='0':b='0':a='if(between(X,220,419)*between(Y,80,279),255,0)'", '-frames:v', '1', cutout]);
ffmpeg(['-f', 'lavfi', '-i', 'color=c=gray:s=64x36:r=1', '-t', '7200', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '600', long]);

const contexts = [];

async function openEditor(host, extraArgs, name) {
  const context = await launchChromium(path.join(tmp, `profile-${name}`), extraArgs);
  contexts.push(context);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(e));
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor?.settings.workDir && window.fennlowPreview, null, { timeout: 20000 });
  return page;
}

const doc = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.fennlowEditor.project.doc)));
const labels = (page) => page.locator('.track-header .track-name').allInnerTexts();

/** RGB at fractions of the preview frame, once the frame in flight is drawn. */
function pixels(page, points) {
  return page.evaluate(async (pts) => {
    await window.fennlowPreview.settled?.();
    const canvas = document.querySelector('.preview-canvas');
    const ctx = canvas.getContext('2d');
    return pts.map(([fx, fy]) => Array.from(ctx.getImageData(Math.floor((canvas.width - 1) * fx), Math.floor((canvas.height - 1) * fy), 1, 1).data).slice(0, 3));
  }, points);
}

/** Dark pixels in the band where subtitles sit (their outline; the video is white). */
function darkInSubtitleBand(page) {
  return page.evaluate(async () => {
    await window.fennlowPreview.settled?.();
    const canvas = document.querySelector('.preview-canvas');
    const { width, height } = canvas;
    const data = canvas.getContext('2d').getImageData(Math.floor(width * 0.3), Math.floor(height * 0.82), Math.floor(width * 0.4), Math.floor(height * 0.12)).data;
    let dark = 0;
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 200) dark++;
    return dark;
  });
}

const near = (px, want, tol = 40) => px.every((v, i) => Math.abs(v - want[i]) <= tol);
const RED = [255, 0, 0];
const WHITE = [255, 255, 255];

/** Waits until the frame's centre and corner show `centre` and `corner`. */
async function expectFrame(page, centre, corner, what) {
  let last;
  await waitFor(what, async () => {
    last = await pixels(page, [[0.5, 0.5], [0.05, 0.1]]);
    return near(last[0], centre) && near(last[1], corner);
  }, 20000).catch((e) => {
    throw new Error(`${e.message}: centre ${last?.[0]}, corner ${last?.[1]}`);
  });
}

let saved = '';

try {
  const host = await startHost(hostExe, [], hostEnv('2d'), children);
  const page = await openEditor(host, [], '2d');
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  const menu = async (menuId, itemId) => {
    await page.locator(`.menu-title[data-menu="${menuId}"]`).click();
    await page.locator(`.menu-list .menu-item[data-item="${itemId}"]`).click();
  };

  await step('double-clicked media is appended to the end of the main track of its kind', async () => {
    await call('e2e.dialog.answer', { dialog: 'open', value: [white, cutout, long] });
    await page.locator('[data-action="import"]').click();
    await waitFor('three bin items', async () => (await page.locator('.bin-item').count()) === 3, 20000);
    const video = page.locator('.bin-item', { hasText: 'white.webm' });
    await video.dblclick();
    await video.dblclick();
    await waitFor('two clips', async () => (await doc(page)).clips.length === 2);
    const d = await doc(page);
    const videoTrack = d.tracks.find((t) => t.kind === 'video').uuid;
    assert.deepEqual(d.clips.map((c) => [c.trackUuid, c.start]), [[videoTrack, 0], [videoTrack, 3]]);
    assert.equal(d.tracks.length, 2, 'no track was made');
    await page.keyboard.press('Control+z');
    await waitFor('one clip', async () => (await doc(page)).clips.length === 1);
  });

  await step('a new video track is listed above Video 1; with its header selected, the picture goes there', async () => {
    await menu('edit', 'add-video-track');
    assert.deepEqual(await labels(page), ['Video 2', 'Video 1', 'Audio 1']);
    await page.locator('.track-header', { hasText: 'Video 2' }).click();
    await page.locator('.bin-item', { hasText: 'cutout.png' }).dblclick();
    await waitFor('the picture clip', async () => (await doc(page)).clips.length === 2);
    const d = await doc(page);
    const picture = d.clips.find((c) => c.media.media_uuid === d.media[1].uuid);
    assert.equal(picture.trackUuid, d.tracks[0].uuid);
    assert.equal(picture.start, 0);
  });

  await step('the 2D preview: the picture on Video 2 over Video 1, a subtitle track listed last drawn over both', async () => {
    await page.evaluate(() => (window.fennlowEditor.playback.time = 1));
    await menu('edit', 'add-subtitle');
    assert.deepEqual(await labels(page), ['Video 2', 'Video 1', 'Audio 1', 'Subtitles 1']);
    assert.equal(await page.locator('.preview-canvas').getAttribute('data-renderer'), 'canvas2d');
    await expectFrame(page, RED, WHITE, 'the cut-out over the white video');
    const dark = await darkInSubtitleBand(page);
    assert.ok(dark > 40, `subtitle outline pixels over the white video: ${dark}`);
  });

  await step('dragging Video 2 below Video 1 puts the picture under the video; the header menu and undo move it back', async () => {
    const v2 = await page.locator('.track-header', { hasText: 'Video 2' }).boundingBox();
    const a1 = await page.locator('.track-header', { hasText: 'Audio 1' }).boundingBox();
    await page.mouse.move(v2.x + 30, v2.y + v2.height / 2);
    await page.mouse.down();
    for (let i = 1; i <= 6; i++) await page.mouse.move(v2.x + 30, v2.y + v2.height / 2 + ((a1.y + 4 - (v2.y + v2.height / 2)) * i) / 6);
    await page.locator('.track-drop-line').waitFor();
    await page.mouse.up();
    // The picture track is now the lower one: "Video 1"; the white video covers it.
    assert.deepEqual(await labels(page), ['Video 2', 'Video 1', 'Audio 1', 'Subtitles 1']);
    const d = await doc(page);
    assert.equal(d.clips.find((c) => c.trackUuid === d.tracks[1].uuid).media.media_uuid, d.media[1].uuid);
    await expectFrame(page, WHITE, WHITE, 'the video over the picture');
    assert.ok((await darkInSubtitleBand(page)) > 40, 'the subtitle stays on top');
    // Its header menu moves it up again.
    await page.locator('.track-header').nth(1).click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: 'Move track up' }).click();
    await expectFrame(page, RED, WHITE, 'the picture on top again');
    // Undo takes back the menu's move, then the drag.
    await page.keyboard.press('Control+z');
    await expectFrame(page, WHITE, WHITE, 'undo: under again');
    await page.keyboard.press('Control+y');
    await expectFrame(page, RED, WHITE, 'redo: on top again');
    await page.screenshot({ path: path.join(docsDir, 'preview-layer-order.png') });
    saved = await page.evaluate(() => window.fennlowEditor.serializeProject(window.fennlowEditor.project.doc));
  });

  await step('a selected transition shows its properties, not "No clip selected"', async () => {
    const clipCount = (await doc(page)).clips.length;
    const white2 = await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const d = project.doc;
      const main = ops.mainTrack(d, 'video');
      const first = d.clips.find((c) => c.trackUuid === main.uuid);
      const r = ops.addClip(d, { trackUuid: main.uuid, start: 3, mediaUuid: first.media.media_uuid });
      edit(r, 'add');
      const tr = ops.addTransition(project.doc, first.uuid, r.clip.uuid, 1, 'crossfade', '0');
      edit(tr, 'transition');
      return tr.transition.uuid;
    });
    await page.locator(`.transition-item[data-transition="${white2}"]`).click();
    const props = page.locator('.property-panel');
    await props.locator(`[data-transition="${white2}"]`).waitFor();
    assert.equal(await props.locator('.panel-empty').count(), 0);
    assert.equal(await props.locator('[data-prop="name"]').innerText(), 'crossfade');
    assert.equal(await props.locator('[data-prop="between"]').innerText(), 'white.webm → white.webm');
    await props.locator('[data-prop="transition-duration"]').fill('0.5');
    await props.locator('[data-prop="transition-duration"]').evaluate((el) => el.blur());
    await waitFor('shorter transition', async () => (await doc(page)).transitions[0]?.duration === 0.5);
    await props.screenshot({ path: path.join(docsDir, 'properties-transition.png') });
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+z');
    await waitFor('the clip and its transition undone', async () => (await doc(page)).clips.length === clipCount);
  });

  await step('"fit to window" shows all of a two-hour timeline', async () => {
    await page.locator('.track-header', { hasText: 'Video 1' }).click();
    const wasFirst = (await doc(page)).tracks[1].uuid;
    const clipCount = (await doc(page)).clips.length;
    await page.locator('.bin-item', { hasText: 'two hours.mp4' }).dblclick();
    await waitFor('the long clip', async () => (await doc(page)).clips.length === clipCount + 1);
    const d = await doc(page);
    const longClip = d.clips.find((c) => c.media?.media_uuid === d.media[2].uuid);
    assert.equal(longClip.trackUuid, wasFirst, 'on the selected track');
    assert.equal(longClip.start, 3, 'after its last clip');
    assert.ok(Math.abs(longClip.duration - 7200) < 1, `duration ${longClip.duration}`);
    await page.locator('.timeline-scroller').evaluate((el) => (el.scrollLeft = 5000));
    await page.locator('[data-action="zoom-fit"]').click();
    const box = await page.locator(`.clip[data-clip="${longClip.uuid}"]`).boundingBox();
    const lane = await page.locator('.timeline-scroller').boundingBox();
    assert.ok(box, 'the long clip is on screen');
    assert.ok(box.x + box.width <= lane.x + lane.width, `clip ends at ${box.x + box.width}, view ends at ${lane.x + lane.width}`);
    assert.ok(box.width > lane.width * 0.6, `clip ${box.width} px of ${lane.width}`);
    assert.equal(await page.locator('.timeline-scroller').evaluate((el) => el.scrollLeft), 0);
    await page.locator('.timeline-panel').screenshot({ path: path.join(docsDir, 'timeline-fit-two-hours.png') });
  });

  await step('the GPU preview (WebGPU on SwiftShader) draws the same order', async () => {
    // Its own host and home: nothing of the first page's autosave is offered.
    const gpuHost = await startHost(hostExe, [], hostEnv('gpu'), children);
    const gpu = await openEditor(gpuHost, ['--enable-unsafe-webgpu'], 'gpu');
    // This host serves only what its person picked: the media, through its open dialog.
    await gpu.evaluate(async (files) => {
      await window.fennlow.invoke('e2e.dialog.answer', { dialog: 'open', value: files });
      await window.fennlow.invoke('host.dialog.open', { multiple: true });
    }, [white, cutout]);
    await gpu.evaluate((text) => {
      const { parseProject, replaceDocument } = window.fennlowEditor;
      replaceDocument(parseProject(text, (p) => window.fennlow.convertFileSrc(p)), null);
      window.fennlowEditor.playback.time = 1;
    }, saved);
    assert.equal(await gpu.evaluate(() => window.fennlowPreview.kind), 'webgpu');
    await expectFrame(gpu, RED, WHITE, 'the cut-out over the white video (GPU)');
    assert.ok((await darkInSubtitleBand(gpu)) > 40, 'the subtitle over the video (GPU)');
    // Moved under Video 1, as in the 2D preview.
    await gpu.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      edit(ops.moveTrack(project.doc, project.doc.tracks[0].uuid, 1), 'move');
    });
    await expectFrame(gpu, WHITE, WHITE, 'the video over the picture (GPU)');
    assert.deepEqual(gpu.errors.map(String), []);
  });

  await step('no uncaught page errors', async () => {
    assert.deepEqual(page.errors.map(String), []);
  });
} finally {
  for (const c of contexts) await c.close();
  for (const c of children) c.kill('SIGTERM');
  if (!process.env.FENNLOW_E2E_SHOTS) fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());
