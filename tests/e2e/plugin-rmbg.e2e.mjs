// The background-removal plug-in in Debian's Chromium against the real host
// with its shipped segmentation model, on scikit-image's photographs: every
// quality level, the result's alpha, saving through the dialog, a removal
// overtaken by a drop, unsafe names, non-image drops, and putting the result
// into a clip that must survive the temporary folder being emptied.
//
//   node plugin-rmbg.e2e.mjs <e2e host executable>
//
// FENNLOW_E2E_SHOTS=<folder> keeps the screenshots (plugin-rmbg.png).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, loadPlugin, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const SAMPLES = '/usr/lib/python3/dist-packages/skimage/data';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-rmbg-e2e-'));
const dataHome = path.join(tmp, 'data');
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media');
const outDir = path.join(tmp, 'out');
for (const d of [workDir, mediaDir, outDir]) fs.mkdirSync(d);
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();

const astronaut = path.join(mediaDir, 'astronaut.png');
fs.copyFileSync(path.join(SAMPLES, 'astronaut.png'), astronaut);
// The picker's input is a JPEG: its result is PNG all the same.
const astronautJpeg = path.join(mediaDir, 'astronaut.jpg');
execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', '-i', astronaut, '-q:v', '2', astronautJpeg]);
// A camera-sized photo, worked on at 1280×960.
const large = path.join(mediaDir, 'large.jpg');
execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', '-i', astronaut, '-vf', 'scale=4000:3000', '-q:v', '5', large]);
// "...png" names the file ".." once its extension is gone: the host refuses
// such a name for its result, so the panel must make it safe first.
const dots = path.join(mediaDir, '...png');
fs.copyFileSync(path.join(SAMPLES, 'coffee.png'), dots);
const notes = path.join(mediaDir, 'notes.txt');
fs.writeFileSync(notes, 'not an image\n');
const fake = path.join(mediaDir, 'fake.png');
fs.writeFileSync(fake, 'not an image either\n');

const TEXT = {
  idle: '等待操作...',
  done: '✅ 处理完成！图像对比已开启。',
  badType: '请选择或拖入有效的图片文件 (png, jpg, webp)',
};
const SIZES = { 0: 384, 1: 512, 2: 768 };
// Boxes in astronaut.png (512×512): inside the subject, and plain background.
const SUBJECT = [80, 260, 300, 460];
const BACKGROUND = [
  [0, 0, 60, 60],
  [400, 20, 500, 120],
];

// The panel's own words are checked in Chinese: the page follows the browser's language.
const context = await launchChromium(path.join(tmp, 'profile'), [], { locale: 'zh-CN' });

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' }, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(host.url);
  await loadPlugin(page, 'plugin-rmbg');

  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  const popup = page.locator('.plugin-popup[data-plugin="plugin-rmbg"]');
  const panel = popup.locator('[data-plugin-panel="plugin-rmbg"]');
  const status = panel.locator('[data-role="status"]');
  const action = panel.locator('[data-action="run"]');
  const compare = panel.locator('.rmbg-compare');
  const inputArea = panel.locator('.rmbg-input-area');
  const alert = page.locator('[data-role="alert"]');
  const count = (re) => (host.output().match(re) ?? []).length;
  const finished = () => count(/--- \[推理完成\] 总耗时: \d+ms ---/g);
  const waitStatus = (text, ms = 10000) => waitFor(`status "${text}"`, async () => (await status.innerText()) === text, ms);
  const resultPath = async () => new URL(await panel.locator('.rmbg-compare-after img').getAttribute('src')).searchParams.get('path');
  async function drop(paths) {
    const r = await inputArea.boundingBox();
    const position = { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    await call('e2e.emit', { event: 'drag-over', payload: { paths, position } });
    await call('e2e.emit', { event: 'drag-drop', payload: { paths, position } });
  }
  // Alpha over boxes of an image the page loads, as the panel shows it.
  const alphaOf = (url, boxes) =>
    page.evaluate(
      async ([u, bs]) => {
        const bitmap = await createImageBitmap(await (await fetch(u)).blob(), { premultiplyAlpha: 'none' });
        const c = new OffscreenCanvas(bitmap.width, bitmap.height);
        const g = c.getContext('2d');
        g.drawImage(bitmap, 0, 0);
        const d = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const means = bs.map(([x0, y0, x1, y1]) => {
          let sum = 0;
          for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) sum += d[(y * bitmap.width + x) * 4 + 3];
          return sum / ((x1 - x0) * (y1 - y0));
        });
        return { width: bitmap.width, height: bitmap.height, means };
      },
      [url, boxes],
    );
  async function expectCutOut(url, what) {
    const a = await alphaOf(url, [SUBJECT, ...BACKGROUND]);
    assert.deepEqual([a.width, a.height], [512, 512], what);
    assert.ok(a.means[0] >= 200, `${what}: subject alpha ${a.means[0]}`);
    for (const m of a.means.slice(1)) assert.ok(m <= 40, `${what}: background alpha ${m}`);
  }

  await call('e2e.dialog.answer', { dialog: 'open', value: workDir });
  await page.locator('[data-action="choose-workdir"]').click();
  await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);

  await step('opened from the tools area, the picker takes an extended-length path', async () => {
    await page.locator('.plugin-tools .plugin-tool[data-plugin="plugin-rmbg"]').click();
    await popup.waitFor({ state: 'visible' });
    assert.equal(await popup.locator('.plugin-popup-title').innerText(), '全能抠图：人像背景移除');
    assert.equal(await status.innerText(), TEXT.idle);
    assert.equal(await action.innerText(), '一键抠图');
    assert.ok(await action.isDisabled());
    await call('e2e.dialog.answer', { dialog: 'open', value: `\\\\?\\${astronautJpeg}` });
    await panel.locator('[data-action="pick"]').click();
    await waitStatus('图片已就绪: 512x512');
    const [req] = (await call('e2e.dialog.requests')).filter((r) => r.dialog === 'open').slice(-1);
    assert.deepEqual(req.args.filters, [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp'] }]);
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), 'astronaut.jpg');
    assert.ok(await action.isEnabled());
  });

  let resultsDir = null;
  await step('each quality level cuts the astronaut out at its own model size', async () => {
    for (const q of [1, 2, 0]) {
      await panel.locator('.rmbg-quality').nth(q).click();
      // A new quality discards the last result.
      await compare.waitFor({ state: 'detached' });
      assert.equal(await action.innerText(), '一键抠图');
      const before = count(new RegExp(`设置推理质量等级: ${q}, 对应尺寸: ${SIZES[q]}x${SIZES[q]}`, 'g'));
      await action.click();
      await waitStatus(TEXT.done, 60000);
      assert.equal(count(new RegExp(`设置推理质量等级: ${q}, 对应尺寸: ${SIZES[q]}x${SIZES[q]}`, 'g')), before + 1, `quality ${q}`);
      await compare.waitFor();
      assert.equal(await action.innerText(), '保存透明图像');
      const file = await resultPath();
      assert.equal(path.basename(file), 'astronaut.png');
      assert.ok(file.startsWith(path.join(dataHome, 'com.fennlow.video')), file);
      resultsDir = path.dirname(file);
      await expectCutOut(await panel.locator('.rmbg-compare-after img').getAttribute('src'), `quality ${q}`);
    }
    await page.waitForTimeout(300);
    await popup.locator('.plugin-popup-window').screenshot({ path: path.join(shots, 'plugin-rmbg.png') });
  });

  await step('the divider follows a drag and clips the result to its right', async () => {
    const box = await panel.locator('.rmbg-compare-box').boundingBox();
    const divider = await panel.locator('.rmbg-compare-divider').boundingBox();
    await page.mouse.move(divider.x + divider.width / 2, divider.y + divider.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.25, box.y + 10, { steps: 4 });
    await page.mouse.move(box.x - 50, box.y + 10, { steps: 2 }); // past the edge: clamped
    await page.mouse.up();
    assert.equal(await panel.locator('.rmbg-compare-after').evaluate((el) => el.style.clipPath), 'inset(0px 0px 0px 0%)');
    await page.mouse.move(box.x + box.width * 0.75, box.y + 10); // released: no longer follows
    assert.equal(await panel.locator('.rmbg-compare-after').evaluate((el) => el.style.clipPath), 'inset(0px 0px 0px 0%)');
  });

  await step('saving suggests a .png name, adds .png to the chosen one, and reports failures', async () => {
    const source = await resultPath();
    await call('e2e.dialog.answer', { dialog: 'save', value: path.join(outDir, 'astro-cut') });
    await action.click();
    await alert.waitFor();
    assert.equal(await alert.locator('.rmbg-alert-text').innerText(), '保存成功！');
    await alert.locator('[data-action="alert-ok"]').click();
    const saved = path.join(outDir, 'astro-cut.png');
    assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(source)));
    const [req] = (await call('e2e.dialog.requests')).filter((r) => r.dialog === 'save').slice(-1);
    assert.equal(req.args.defaultPath, 'astronaut.png');
    assert.deepEqual(req.args.filters, [{ name: 'Image', extensions: ['png'] }]);

    // From the full-screen preview, into a folder that cannot exist.
    await panel.locator('[data-action="fullscreen"]').click();
    const preview = page.locator('[data-role="preview"]');
    await preview.waitFor();
    await waitFor('the preview image', () => preview.locator('img').evaluate((img) => img.complete && img.naturalWidth === 512));
    await page.screenshot({ path: path.join(shots, 'plugin-rmbg-preview.png') });
    await call('e2e.dialog.answer', { dialog: 'save', value: path.join(astronaut, 'x.png') });
    await preview.locator('[data-action="preview-save"]').click();
    await alert.waitFor();
    assert.match(await alert.locator('.rmbg-alert-text').innerText(), /^保存失败: ./);
    // Escape closes the alert, then the preview, and leaves the popup open.
    await page.keyboard.press('Escape');
    await alert.waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await preview.waitFor({ state: 'detached' });
    assert.ok(await popup.isVisible());
    await panel.locator('[data-action="fullscreen"]').click();
    await preview.waitFor();
    await page.mouse.click(5, 5); // outside the dialog: closes it
    await preview.waitFor({ state: 'detached' });
  });

  await step('a drop during a removal replaces the input and the old result never lands', async () => {
    await panel.locator('.rmbg-quality').nth(2).click();
    const started = count(/设置推理质量等级: 2,/g);
    const done = finished();
    await action.click();
    await waitFor('the removal to run in the host', async () => count(/设置推理质量等级: 2,/g) > started, 20000);
    await drop([dots]);
    await waitStatus('图片已就绪: 600x400');
    assert.equal(finished(), done, 'the drop must land while the old removal still runs');
    assert.equal(await action.innerText(), '一键抠图');
    await waitFor('the old removal to finish', async () => finished() > done, 60000);
    await page.waitForTimeout(300);
    assert.equal(await status.innerText(), '图片已就绪: 600x400');
    assert.equal(await compare.count(), 0);
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), '...png');
    assert.ok(!(await inputArea.evaluate((el) => el.classList.contains('drop-target'))));
  });

  await step('a name that would leave the result folder is made safe', async () => {
    await panel.locator('.rmbg-quality').nth(0).click();
    await action.click();
    await waitStatus(TEXT.done, 60000);
    const file = await resultPath();
    assert.equal(path.basename(file), '__.png');
    assert.ok(fs.existsSync(file));
  });

  await step('a non-image drop keeps the input and its result and names the accepted types', async () => {
    await drop([notes, astronaut]);
    await waitStatus(TEXT.badType);
    assert.equal(await status.evaluate((el) => el.classList.contains('error')), false);
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), '...png');
    assert.equal(await compare.count(), 1);
    await panel.locator('[data-action="clear"]').click();
    assert.equal(await status.innerText(), TEXT.idle);
    await panel.locator('[data-action="pick"]').waitFor();
  });

  await step('a 4000×3000 photo is worked on at 1280×960 and can be panned', async () => {
    await drop([large]);
    await waitStatus('图片已就绪: 1280x960');
    const box = panel.locator('.rmbg-canvas-box');
    const scroll = () => box.evaluate((el) => [el.scrollLeft, el.scrollTop]);
    assert.deepEqual(await scroll(), [0, 0]);
    const r = await box.boundingBox();
    await page.mouse.move(r.x + r.width / 2, r.y + r.height / 2);
    await page.mouse.down();
    await page.mouse.move(r.x + r.width / 2 - 100, r.y + r.height / 2 - 50, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await scroll(), [100, 50]);
    await page.mouse.move(r.x + r.width / 2 - 200, r.y + r.height / 2); // released: no pan
    assert.deepEqual(await scroll(), [100, 50]);
  });

  await step('a load failure and a failed removal show in the status line and keep the input', async () => {
    const isError = () => status.evaluate((el) => el.classList.contains('error'));
    await drop([fake]);
    await waitFor('the load failure', async () => (await status.innerText()).startsWith('❌ 加载图片失败: '));
    assert.ok(await isError());
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), 'fake.png');

    // The host cannot create its result folder: its own text reaches the status.
    await drop([astronautJpeg]);
    await waitStatus('图片已就绪: 512x512');
    const results = resultsDir;
    fs.rmSync(results, { recursive: true, force: true });
    fs.writeFileSync(results, '');
    try {
      await action.click();
      await waitFor('the removal failure', async () => (await status.innerText()).startsWith('❌ 失败: '), 60000);
      assert.ok((await status.innerText()).length > '❌ 失败: '.length);
      assert.ok(await isError());
      assert.equal(await action.innerText(), '一键抠图');
      assert.ok(await action.isEnabled());
      assert.equal(await panel.locator('.rmbg-file-name').innerText(), 'astronaut.jpg');
    } finally {
      fs.rmSync(results, { force: true });
    }
    await panel.locator('[data-action="clear"]').click();
  });

  await step('without a native dialog the page\'s own picker and a download stand in', async () => {
    // The e2e host fails a dialog it has no answer for, as a host without a desktop does.
    const chooser = page.waitForEvent('filechooser');
    await panel.locator('[data-action="pick"]').click();
    await (await chooser).setFiles(astronautJpeg);
    await waitStatus('图片已就绪: 512x512');
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), 'astronaut.jpg');
    await action.click();
    await waitStatus(TEXT.done, 60000);
    const download = page.waitForEvent('download');
    await action.click();
    assert.equal((await download).suggestedFilename(), 'astronaut.png');
    await panel.locator('[data-action="clear"]').click();
    await popup.locator('.plugin-popup-close').click();
    await popup.waitFor({ state: 'hidden' });
  });

  let clipMedia = null;
  await step('applied to a clip, the result becomes the clip\'s media in the work dir, with no save dialog', async () => {
    await call('e2e.dialog.answer', { dialog: 'open', value: [astronaut] });
    await page.locator('[data-action="import"]').click();
    await waitFor('the image in the bin', async () => (await page.locator('.bin-item').count()) === 1, 20000);
    await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const track = doc.tracks.find((t) => t.kind === ops.trackKindFor('image'));
      edit(ops.addClip(doc, { trackUuid: track.uuid, start: 0, mediaUuid: doc.media[0].uuid }), 'add clip');
    });
    await page.locator('.clip.clip-image').first().click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: /移除替换背景|Remove & replace background/ }).click();
    await popup.waitFor({ state: 'visible' });
    await waitStatus('图片已就绪: 512x512');
    assert.equal(await panel.locator('.rmbg-file-name').innerText(), 'astronaut.png');
    await action.click();
    await waitStatus(TEXT.done, 60000);
    assert.equal(await action.innerText(), '应用透明图像');
    const result = await resultPath();
    assert.equal(path.basename(result), 'astronaut.png');
    const saves = (await call('e2e.dialog.requests')).filter((r) => r.dialog === 'save').length;
    await action.click();
    await popup.waitFor({ state: 'hidden' });
    assert.equal((await call('e2e.dialog.requests')).filter((r) => r.dialog === 'save').length, saves);
    clipMedia = await waitFor('the clip to take the result', () =>
      page.evaluate(() => {
        const doc = window.fennlowEditor.project.doc;
        const clip = doc.clips.find((c) => c.media);
        const media = doc.media.find((m) => m.uuid === clip?.media.media_uuid);
        return media && media !== doc.media[0] ? { raw: media.file.raw, url: media.file.assetURL } : null;
      }),
    );
    assert.ok(clipMedia.raw.startsWith(path.join(workDir, 'generated') + path.sep), clipMedia.raw);
    assert.ok(fs.readFileSync(clipMedia.raw).equals(fs.readFileSync(result)));
  });

  await step('the clip still shows its result after the temporary folder is emptied and another removal runs', async () => {
    // What every model load does first.
    await call('clear_rmbg_temp_dir');
    await page.locator('.plugin-tools .plugin-tool[data-plugin="plugin-rmbg"]').click();
    await popup.waitFor({ state: 'visible' });
    // Opened without a clip: the shown input stays and the action saves again.
    await panel.locator('.rmbg-quality').nth(1).click();
    await action.click();
    await waitStatus(TEXT.done, 60000);
    assert.equal(await action.innerText(), '保存透明图像');
    assert.ok(fs.existsSync(clipMedia.raw));
    await expectCutOut(clipMedia.url, 'the clip\'s media');
    await popup.locator('.plugin-popup-close').click();
  });

  await step('in the property panel, the panel takes the selected clip\'s media', async () => {
    await page.locator('.clip.clip-image').first().click();
    const docked = page.locator('.plugin-property [data-plugin-panel="plugin-rmbg"]');
    await docked.waitFor();
    await waitFor('the clip loaded', async () => (await docked.locator('[data-role="status"]').innerText()) === '图片已就绪: 512x512', 10000);
    assert.equal(await docked.locator('.rmbg-file-name').innerText(), path.basename(clipMedia.raw));
    assert.equal(await docked.locator('[data-action="run"]').innerText(), '一键抠图');
    await page.screenshot({ path: path.join(shots, 'plugin-rmbg-property.png') });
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
