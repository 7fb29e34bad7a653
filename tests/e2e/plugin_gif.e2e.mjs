// The GIF maker in Debian's Chromium against the real host and FFmpeg, on a
// clip encoded from Debian's scikit-image photos: the range a clip opens
// with, fast GIF and WebP results checked by their bytes, an edit-mode
// export with its frames counted as they are sent and the watermark found
// in the result, the crop ratio refit, cancelling, a failing job, saving,
// and the temporary results removed when the panel is left.
//
//   node plugin_gif.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-gif-e2e-'));
const dataHome = path.join(tmp, 'data');
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media');
const savedDir = path.join(tmp, 'saved');
for (const d of [workDir, mediaDir, savedDir, path.join(dataHome, 'com.fennlow.video', 'stores')]) fs.mkdirSync(d, { recursive: true });
// A work directory is already chosen: start-up asks for none.
fs.writeFileSync(path.join(dataHome, 'com.fennlow.video', 'stores', 'editor.json'), JSON.stringify({ workDir }));
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();

// ---- media: Debian's photos as a 3-second clip, and a 60-second one ------
const PHOTOS = '/usr/lib/python3/dist-packages/skimage/data';
const photos = ['astronaut.png', 'coffee.png', 'chelsea.png', 'rocket.jpg', 'motorcycle_left.png', 'hubble_deep_field.jpg'].map((p) => path.join(PHOTOS, p));
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
const clip = path.join(mediaDir, 'photos.mp4');
{
  const inputs = photos.flatMap((p) => ['-loop', '1', '-framerate', '30', '-t', '0.5', '-i', p]);
  const scaled = photos.map((_, i) => `[${i}:v]scale=960:540:force_original_aspect_ratio=decrease,pad=960:540:(ow-iw)/2:(oh-ih)/2,setsar=1,format=yuv420p[v${i}]`);
  const graph = `${scaled.join(';')};${photos.map((_, i) => `[v${i}]`).join('')}concat=n=${photos.length}:v=1:a=0[out]`;
  ffmpeg([...inputs, '-filter_complex', graph, '-map', '[out]', '-c:v', 'libx264', '-preset', 'veryfast', '-r', '30', '-movflags', '+faststart', clip]);
}
const longClip = path.join(mediaDir, 'long.mp4');
ffmpeg(['-stream_loop', '19', '-i', clip, '-c', 'copy', longClip]);
// Two hours at one frame a second, small: the range slider over a long video.
const twoHours = path.join(mediaDir, 'two-hours.mp4');
ffmpeg(['-f', 'lavfi', '-i', 'color=c=gray:s=64x36:r=1', '-t', '7200', '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '600', twoHours]);

/** Seconds of an animation file, as ffprobe reads them. */
function seconds(file) {
  return Number(execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'format=duration', '-of', 'csv=p=0', file]).toString().trim());
}

/** A frame as 16x9 RGB, for telling pictures apart. */
function thumb(file, at = null) {
  const args = ['-v', 'error', ...(at === null ? [] : ['-ss', String(at)]), '-i', file, '-frames:v', '1', '-vf', 'scale=16:9', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'];
  return execFileSync('ffmpeg', args);
}
const distance = (a, b) => a.reduce((sum, v, i) => sum + Math.abs(v - b[i]), 0);

function probe(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=width,height,nb_read_frames', '-of', 'json', file]);
  const s = JSON.parse(out).streams[0];
  return { width: s.width, height: s.height, frames: Number(s.nb_read_frames) };
}

/** Animated WebP: canvas size from VP8X, frames = ANMF chunks. */
function webpInfo(file) {
  const b = fs.readFileSync(file);
  assert.equal(b.toString('latin1', 0, 4), 'RIFF');
  assert.equal(b.toString('latin1', 8, 12), 'WEBP');
  let at = 12;
  let width = 0;
  let height = 0;
  let frames = 0;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'VP8X') {
      width = b.readUIntLE(at + 12, 3) + 1;
      height = b.readUIntLE(at + 15, 3) + 1;
    }
    if (id === 'ANMF') frames++;
    at += 8 + size + (size & 1);
  }
  return { width, height, frames };
}

/** Files under `dir` whose names match `re`, recursively. */
function filesUnder(dir, re) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir, { recursive: true }).map(String).filter((f) => re.test(path.basename(f)));
}

// The panel's own words are checked in Chinese: the page follows the browser's language.
const context = await launchChromium(path.join(tmp, 'profile'), [], { locale: 'zh-CN' });

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' }, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowPlugins?.items.find((i) => i.entry.package === 'plugin-gif')?.state === 'ready', null, { timeout: 20000 });
  await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);

  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  // Every host call the page makes and every progress event, recorded in the page.
  await page.evaluate(() => {
    const bridge = window.fennlow;
    window.__calls = [];
    window.__progress = [];
    window.fennlow = {
      ...bridge,
      invoke(cmd, args) {
        window.__calls.push({ cmd, id: args?.id ?? args?.jobId, bytes: args?.rgbaPixels?.length, type: args?.rgbaPixels?.constructor?.name });
        return bridge.invoke(cmd, args);
      },
    };
    bridge.listen('animation-progress', ({ payload }) => window.__progress.push(payload));
  });
  const calls = (cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c), cmd);

  const popup = page.locator('.plugin-popup[data-plugin="plugin-gif"]');
  const panel = popup.locator('.gif-panel');
  const generate = panel.locator('.gif-generate');
  const rangeOf = async () => {
    const el = panel.locator('.gif-range');
    return { start: Number(await el.getAttribute('data-start')), end: Number(await el.getAttribute('data-end')) };
  };
  const toasts = () => page.locator('.toast').allInnerTexts();
  async function waitIdle(ms = 60000) {
    await waitFor('the job to end', async () => !(await panel.locator('.gif-job').count()), ms);
  }
  async function chooseVideo(file) {
    await call('e2e.dialog.answer', { dialog: 'open', value: file });
    const change = panel.locator('.gif-change');
    if (await change.count()) await change.click();
    else await panel.locator('.gif-drop').click();
    await waitFor('the video length', async () => (await rangeOf()).end > 0, 10000);
  }
  async function setField(name, value) {
    const el = panel.locator(`[data-field="${name}"]`);
    if ((await el.evaluate((e) => e.tagName)) === 'SELECT') await el.selectOption(String(value));
    else {
      await el.fill(String(value));
      await el.blur();
    }
  }
  const chooseRadio = (name, value) => panel.locator(`[data-field="${name}"] input[value="${value}"]`).check();

  await step('a 3-second clip opened from the clip menu gets the range 0-3 under the 5-second limit', async () => {
    await call('e2e.dialog.answer', { dialog: 'open', value: [clip] });
    await page.locator('[data-action="import"]').click();
    await waitFor('bin item', async () => (await page.locator('.bin-item').count()) === 1, 20000);
    await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const track = doc.tracks.find((t) => t.kind === 'video');
      edit(ops.addClip(doc, { trackUuid: track.uuid, start: 0, mediaUuid: doc.media[0].uuid }), 'add clip');
    });
    await page.locator('.clip.clip-video').first().click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: '导出GIF动画' }).click();
    await popup.waitFor({ state: 'visible' });
    assert.equal(await popup.locator('.plugin-popup-title').innerText(), 'GIF 创作编辑器：表情动画，游戏动画，动态贴纸');
    await waitFor('the clip loaded', async () => (await rangeOf()).end > 0, 10000);
    const r = await rangeOf();
    assert.equal(r.start, 0);
    assert.ok(Math.abs(r.end - 3) < 0.05, `end ${r.end}`);
    assert.equal(await panel.locator('.gif-range-total').innerText(), '总时长: 00:03 (限制: 5s)');
    assert.equal(await panel.locator('.gif-range-start').innerText(), '00:00-000');
    // The clip's media is played through its converted URL.
    assert.equal(await panel.locator('.gif-path').innerText(), '视频预览');
    // 960x540 loads as 512x288.
    assert.equal(await panel.locator('[data-field="long-side"]').inputValue(), '512');
    assert.equal(await generate.innerText(), '极速转换 GIF');
  });

  let gifResult = '';
  await step('fast mode GIF: signature, frames and size follow the options; progress comes from the host; saved through the dialog', async () => {
    await setField('fps', 10);
    await generate.click();
    await waitFor('running caption', async () => /^处理中/.test(await generate.innerText()) || (await panel.locator('.gif-result').count()) > 0);
    await panel.locator('.gif-result').waitFor({ timeout: 60000 });
    const fast = (await calls('generate_gif_ffmpeg')).at(-1);
    assert.match(fast.id, /^fast_\d+$/);
    const events = await page.evaluate((id) => window.__progress.filter((p) => p.id === id), fast.id);
    assert.ok(events.some((e) => e.stage === 'encode' && e.total === 3), JSON.stringify(events));
    assert.equal(await panel.locator('.gif-result-title').innerText(), 'GIF 生成结果');
    assert.equal(await panel.locator('[data-info="width"]').innerText(), '512px');
    assert.equal(await panel.locator('[data-info="fps"]').innerText(), '10fps');
    gifResult = filesUnder(workDir, /^fast_.*\.gif$/).map((f) => path.join(workDir, f))[0];
    assert.ok(gifResult, 'result in the work dir cache');
    const bytes = fs.readFileSync(gifResult);
    assert.equal(bytes.toString('latin1', 0, 6), 'GIF89a');
    const kb = Math.round((bytes.length / 1024) * 100) / 100;
    assert.equal(await panel.locator('[data-info="size"]').innerText(), bytes.length < 1024 ? `${bytes.length} B` : `${kb} KB`);
    const info = probe(gifResult);
    assert.equal(info.width, 512);
    assert.equal(info.height, 288);
    assert.ok(Math.abs(info.frames - 30) <= 1, `frames ${info.frames}`);

    // Saving: the chosen name lacks the extension, which is added.
    const target = path.join(savedDir, 'mine');
    await call('e2e.dialog.answer', { dialog: 'save', value: target });
    await call('e2e.dialog.answer', { dialog: 'message', value: null });
    await panel.locator('.gif-result-save').click();
    await waitFor('saved copy', () => fs.existsSync(target + '.gif'), 10000);
    assert.deepEqual(fs.readFileSync(target + '.gif'), bytes);
    const requests = await call('e2e.dialog.requests');
    const save = requests.filter((r) => r.dialog === 'save').at(-1);
    assert.match(save.args.defaultPath, /^gif_\d+\.gif$/);
    assert.deepEqual(save.args.filters, [{ name: 'GIF', extensions: ['gif'] }]);
    await waitFor('success alert', async () => (await call('e2e.dialog.requests')).some((r) => r.dialog === 'message' && r.args.message === '保存成功！'));
    await panel.locator('.gif-result-close').click();
  });

  let webpResult = '';
  await step('fast mode WebP: RIFF/WEBP with the frame count and the long side chosen', async () => {
    await chooseRadio('format', 'webp');
    await setField('fps', 15);
    await setField('long-side', 320);
    assert.equal(await generate.innerText(), '极速转换 WEBP');
    await generate.click();
    await panel.locator('.gif-result').waitFor({ timeout: 60000 });
    assert.equal(await panel.locator('.gif-result-title').innerText(), 'WEBP 生成结果');
    webpResult = filesUnder(workDir, /^fast_.*\.webp$/).map((f) => path.join(workDir, f))[0];
    const info = webpInfo(webpResult);
    assert.equal(info.width, 320);
    assert.equal(info.height, 180);
    assert.ok(Math.abs(info.frames - 45) <= 1, `frames ${info.frames}`);
    // The saved GIF's temporary copy stays; no palette is left behind.
    assert.ok(fs.existsSync(gifResult));
    assert.deepEqual(filesUnder(workDir, /palette|spool/), []);
    await panel.locator('.gif-result-close').click();
  });

  await step('edit mode over 2.0 s at 10 fps sends 20 frames as bytes; the result has 20 frames of the output size and the watermark', async () => {
    await panel.locator('.gif-mode[data-mode="edit"]').click();
    await chooseRadio('format', 'gif');
    await setField('limit', 2);
    await chooseVideo(clip); // the limit binds the next load
    assert.deepEqual(await rangeOf(), { start: 0, end: 2 });
    await setField('fps', 10);
    await setField('long-side', 400);
    await setField('watermark-text', 'FENNLOW');
    await panel.locator('[data-field="watermark-color"]').evaluate((el) => {
      el.value = '#ff0000';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await panel.locator('[data-field="watermark-size"]').evaluate((el) => {
      el.value = '48';
      el.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await panel.locator('.gif-out-size').innerText(), '400 × 225');
    const before = (await calls('add_frame_to_session')).length;
    // The webp result of the last job is not saved: a new job deletes it.
    assert.ok(fs.existsSync(webpResult));
    await generate.click();
    const captions = new Set();
    while (!(await panel.locator('.gif-result').count())) {
      const c = await generate.innerText();
      captions.add(c);
      await page.waitForTimeout(30);
    }
    assert.ok([...captions].some((c) => /^处理中 \d+%$/.test(c)), [...captions].join(' | '));
    assert.ok(!fs.existsSync(webpResult), 'the unsaved result of the previous job is deleted');
    const frames = (await calls('add_frame_to_session')).slice(before);
    assert.equal(frames.length, 20);
    assert.ok(frames.every((f) => f.bytes === 400 * 225 * 4 && f.type === 'Uint8ClampedArray'));
    const sessionId = frames[0].id;
    assert.match(sessionId, /^session_\d+$/);
    const out = path.join(filesUnder(workDir, new RegExp(`^${sessionId}\\.gif$`)).map((f) => path.join(workDir, f))[0]);
    const info = probe(out);
    assert.deepEqual(info, { width: 400, height: 225, frames: 20 });
    // The red watermark sits 20 px from the left, its baseline 20 px above the bottom.
    const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', out, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-']);
    let red = 0;
    for (let y = 225 - 20 - 40; y < 225 - 20; y++) {
      for (let x = 20; x < 200; x++) {
        const i = (y * 400 + x) * 3;
        if (raw[i] > 180 && raw[i + 1] < 90 && raw[i + 2] < 90) red++;
      }
    }
    assert.ok(red > 200, `red watermark pixels: ${red}`);
    await panel.locator('.gif-result-view').screenshot({ path: path.join(shots, 'gif-edit-result.png') });
    await page.screenshot({ path: path.join(shots, 'plugin-gif.png') });
    await panel.locator('.gif-result-close').click();
  });

  await step('a free 400x400 crop switched to 16:9 becomes 400x225 about its centre', async () => {
    const canvas = panel.locator('.gif-canvas');
    const crop = async () => (await canvas.getAttribute('data-crop')).split(',').map(Number);
    const at = async (vx, vy) =>
      canvas.evaluate(
        (c, [x, y]) => {
          const r = c.getBoundingClientRect();
          const s = Math.min(r.width / c.width, r.height / c.height);
          return { x: r.left + (r.width - c.width * s) / 2 + x * s, y: r.top + (r.height - c.height * s) / 2 + y * s };
        },
        [vx, vy],
      );
    const from = await at(200, 70);
    const to = await at(600, 470);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
    await page.mouse.move(to.x, to.y);
    await page.mouse.up();
    assert.deepEqual(await crop(), [200, 70, 400, 400]);
    await panel.locator('.gif-crop-mode').selectOption('16:9');
    assert.deepEqual(await crop(), [200, 157.5, 400, 225]);
    // A crop drawn 80 px wide is dropped on release.
    await panel.locator('.gif-crop-reset').click();
    await panel.locator('.gif-crop-mode').selectOption('free');
    const a = await at(700, 50);
    const b = await at(780, 300);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y);
    await page.mouse.up();
    assert.deepEqual(await crop(), [0, 0, 0, 0]);
  });

  await step('a fast job cancelled mid-way leaves no file and the panel idle', async () => {
    await panel.locator('.gif-mode[data-mode="fast"]').click();
    await chooseRadio('format', 'webp');
    await setField('limit', 0);
    // Dropped on the panel (the desktop window's drop event).
    const box = await panel.boundingBox();
    await call('e2e.emit', { event: 'drag-drop', payload: { paths: [longClip], position: { x: box.x + 40, y: box.y + 200 } } });
    await waitFor('the long clip', async () => (await rangeOf()).end === 60, 15000);
    await setField('fps', 30);
    await setField('long-side', 800);
    const before = filesUnder(workDir, /^fast_/);
    await generate.click();
    await waitFor('a progress event', async () => {
      const id = (await calls('generate_gif_ffmpeg')).at(-1)?.id;
      return page.evaluate((j) => window.__progress.some((p) => p.id === j), id);
    }, 30000);
    assert.equal(await generate.isDisabled(), true);
    await panel.locator('.gif-cancel').click();
    await waitIdle(20000);
    assert.ok((await toasts()).includes('已取消'));
    assert.equal(await panel.locator('.gif-result').count(), 0);
    assert.deepEqual(filesUnder(workDir, /^fast_/).filter((f) => !before.includes(f)), []);
    assert.deepEqual(filesUnder(workDir, /palette|spool/), []);
    assert.equal(await generate.isDisabled(), false);
    assert.equal(await generate.innerText(), '极速转换 WEBP');
    await chooseRadio('format', 'gif');
  });

  await step('a failing job shows the host\'s text, as text, and returns to idle', async () => {
    const doomed = path.join(mediaDir, '<b>gone.mp4');
    fs.copyFileSync(clip, doomed);
    await setField('limit', 5);
    await chooseVideo(doomed);
    fs.rmSync(doomed);
    await generate.click();
    const toast = page.locator('.toast.toast-error', { hasText: '生成失败：' });
    await toast.first().waitFor({ timeout: 30000 });
    const text = await toast.first().innerText();
    assert.match(text, /^生成失败：FFmpeg 执行失败 \(退出码: \d+\):/);
    assert.ok(text.includes('<b>gone.mp4'), text);
    assert.equal(await toast.first().locator('b').count(), 0);
    await waitIdle();
    assert.equal(await generate.innerText(), '极速转换 GIF');
  });

  await step('a video picked in the page (no local path) cannot go through fast mode', async () => {
    await panel.locator('.gif-file-input').setInputFiles(clip);
    await waitFor('the in-memory video', async () => (await rangeOf()).end > 0, 10000);
    assert.equal(await panel.locator('.gif-path').innerText(), '视频预览');
    const before = (await calls('generate_gif_ffmpeg')).length;
    await generate.click();
    await page.locator('.toast.toast-error', { hasText: '无法转换该视频' }).first().waitFor();
    assert.equal((await calls('generate_gif_ffmpeg')).length, before);
  });

  await step('leaving the panel deletes the results not saved; the saved copy stays; a failed save says so', async () => {
    await chooseVideo(clip);
    await generate.click();
    await panel.locator('.gif-result').waitFor({ timeout: 60000 });
    const unsaved = filesUnder(workDir, /^fast_.*\.gif$/).map((f) => path.join(workDir, f)).filter((f) => f !== gifResult);
    assert.equal(unsaved.length, 1);
    // A target the host cannot write: the alert carries its reason.
    await call('e2e.dialog.answer', { dialog: 'save', value: path.join(gifResult, 'inside-a-file.gif') });
    await call('e2e.dialog.answer', { dialog: 'message', value: null });
    await panel.locator('.gif-result-save').click();
    await waitFor('failure alert', async () =>
      (await call('e2e.dialog.requests')).some((r) => r.dialog === 'message' && /^保存失败: .+/.test(r.args.message) && r.args.kind === 'error'),
    );
    await popup.locator('.plugin-popup-close').click();
    await popup.waitFor({ state: 'hidden' });
    await waitFor('unsaved result deleted', () => !fs.existsSync(unsaved[0]), 5000);
    assert.ok(fs.existsSync(path.join(savedDir, 'mine.gif')));
  });

  /** Runs a fast job and answers the file it wrote. */
  async function fastResult() {
    const before = filesUnder(workDir, /^fast_.*\.gif$/);
    await generate.click();
    await panel.locator('.gif-result').waitFor({ timeout: 60000 });
    const made = filesUnder(workDir, /^fast_.*\.gif$/).filter((f) => !before.includes(f));
    assert.equal(made.length, 1);
    await panel.locator('.gif-result-close').click();
    return path.join(workDir, made[0]);
  }

  async function openFromClipMenu(clipUuid) {
    await page.locator(`.clip[data-clip="${clipUuid}"]`).click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: '导出GIF动画' }).click();
    await popup.waitFor({ state: 'visible' });
    await waitFor('the clip loaded', async () => (await rangeOf()).end > 0, 10000);
  }

  await step('fast mode writes the length chosen after loading: 2 s chosen, 2 s written (ffprobe)', async () => {
    const first = await page.evaluate(() => window.fennlowEditor.project.doc.clips[0].uuid);
    await openFromClipMenu(first);
    assert.deepEqual(await rangeOf(), { start: 0, end: 3 });
    await setField('fps', 10);
    await setField('limit', 2);
    assert.deepEqual(await rangeOf(), { start: 0, end: 2 });
    const out = await fastResult();
    assert.ok(Math.abs(seconds(out) - 2) < 0.11, `written ${seconds(out)} s`);
  });

  await step('opened from a timeline clip, the range is the clip\'s in and out points', async () => {
    await popup.locator('.plugin-popup-close').click();
    await popup.waitFor({ state: 'hidden' });
    await call('e2e.dialog.answer', { dialog: 'open', value: [longClip] });
    await page.locator('[data-action="import"]').click();
    await waitFor('bin item', async () => (await page.locator('.bin-item').count()) === 2, 20000);
    // 10 s to 13 s of the 60-second file, placed at 5 s.
    const uuid = await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const media = doc.media.find((m) => m.file.raw.endsWith('long.mp4'));
      const r = ops.addClip(doc, { trackUuid: ops.mainTrack(doc, 'video').uuid, start: 5, inPoint: 10, duration: 3, mediaUuid: media.uuid });
      edit(r, 'add clip');
      return r.clip.uuid;
    });
    await openFromClipMenu(uuid);
    assert.deepEqual(await rangeOf(), { start: 10, end: 13 });
    await setField('fps', 10);
    const out = await fastResult();
    assert.ok(Math.abs(seconds(out) - 3) < 0.11, `written ${seconds(out)} s`);
    // Its first picture is the file's at 10 s, not at 0 s.
    const gif = thumb(out);
    assert.ok(distance(gif, thumb(longClip, 10.2)) < distance(gif, thumb(longClip, 0.2)), 'the GIF starts at the in point');
  });

  await step('a two-hour source: the handles stand apart over a window, the overview moves the range, the label never reads "无s"', async () => {
    await chooseVideo(twoHours);
    // The range of the video shown before stays until the new one's length is known.
    const total = panel.locator('.gif-range-total');
    await waitFor('the two-hour length', async () => (await total.innerText()) === '总时长: 02:00:00 (限制: 5s)', 10000);
    await setField('limit', 0);
    assert.equal(await panel.locator('.gif-range-total').innerText(), '总时长: 02:00:00 (限制: 无)');
    assert.ok(await panel.locator('.gif-range').getAttribute('data-window'), 'a window over the long video');
    const handle = async (which) => panel.locator(`.gif-range-handle-${which}`).boundingBox();
    const [a, b] = [await handle('start'), await handle('end')];
    assert.ok(b.x - a.x > 60, `handles ${a.x} and ${b.x}`);
    // The end handle dragged to the right: a longer range, by seconds, not minutes.
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width / 2 + 40, b.y + b.height / 2, { steps: 4 });
    await page.mouse.up();
    const widened = await rangeOf();
    assert.equal(widened.start, 0);
    assert.ok(widened.end > 5 && widened.end < 30, `end ${widened.end}`);
    // The overview: a press in its middle centres the range on the hour.
    const overview = await panel.locator('.gif-range-overview').boundingBox();
    await page.mouse.click(overview.x + overview.width / 2, overview.y + overview.height / 2);
    const moved = await rangeOf();
    assert.ok(Math.abs((moved.start + moved.end) / 2 - 3600) < 30, JSON.stringify(moved));
    assert.ok(Math.abs(moved.end - moved.start - widened.end) < 0.02, 'the same length');
    await popup.locator('.plugin-popup-window').screenshot({ path: path.join(shots, 'plugin-gif-two-hours.png') });
    const out = await fastResult();
    assert.ok(Math.abs(seconds(out) - (moved.end - moved.start)) < 1.01, `written ${seconds(out)} s of ${moved.end - moved.start}`);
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
