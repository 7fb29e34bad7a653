// The transition editor plug-in in Debian's Chromium (WebGPU on SwiftShader,
// preview presented by read-back) against the real host and Debian's FFmpeg:
// compile and preview pixels, error lines, saving an item with its animated
// WebP, saving again with FFmpeg missing (the WebM stays the preview and the
// earlier WebP is not taken), and a page without WebGPU.
//
//   node transition.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { SHADER_TEMPLATE } from '../../web/plugins/plugin-transition/transition.js';
import { createSteps, loadPlugin, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-transition-e2e-'));
const dataHome = path.join(tmp, 'data');
const itemsDir = path.join(dataHome, 'com.fennlow.video', 'UserData', 'Transition');
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();

const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  // The editor's own words are checked in Chinese: the page follows the browser's language.
  locale: 'zh-CN',
  args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', '--enable-unsafe-webgpu'],
});

const hostEnv = { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' };
// A host that finds no FFmpeg anywhere: nothing on PATH, no desktop entries.
const emptyDir = path.join(tmp, 'empty');
fs.mkdirSync(emptyDir);
const noFfmpegEnv = { ...hostEnv, PATH: emptyDir, XDG_DATA_DIRS: emptyDir };

const SELECT = '.plugin-popup[data-plugin="plugin-transition"]';

async function openPage(url, { withoutWebGpu = false } = {}) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  page.errors = [];
  page.logs = [];
  page.on('pageerror', (e) => page.errors.push(e));
  page.on('console', (m) => page.logs.push(m.text()));
  if (withoutWebGpu) await page.addInitScript(() => delete Navigator.prototype.gpu);
  await page.addInitScript(() => {
    window.__saved = [];
    window.addEventListener('fennlow:transition-saved', (e) => window.__saved.push(e.detail));
  });
  await page.goto(url);
  await loadPlugin(page, 'plugin-transition');
  return page;
}

// Opens the editor's popup the way the editor does, with `data`.
async function openEditor(page, data = null) {
  await page.evaluate((d) => {
    const item = window.fennlowPlugins.items.find((i) => i.entry.package === 'plugin-transition');
    window.fennlowPlugins.open(item, d);
  }, data);
  const popup = page.locator(SELECT);
  await popup.waitFor({ state: 'visible' });
  return popup;
}

// RGBA of preview pixels, read from the canvas the user sees.
function previewPixels(page, points) {
  return page.evaluate(([sel, pts]) => {
    const canvas = document.querySelector(`${sel} .tr-canvas`);
    const ctx = canvas.getContext('2d');
    return pts.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data));
  }, [SELECT, points]);
}

const near = (got, want, tol = 8) => got.every((v, i) => Math.abs(v - want[i]) <= tol);
// The test pictures' gradient colours at two points clear of grid and text:
// (100, 60) and (540, 300); B on the left of the wipe, A on the right.
const B_AT_100_60 = [29, 171, 254, 255];
const A_AT_540_300 = [255, 73, 53, 255];
const BOUNDARY = [[318, 100], [322, 100]];

async function showsWipeAtHalf(page) {
  await page.locator(`${SELECT} .tr-slider`).fill('0.5');
  await waitFor('the wipe at progress 0.5', async () => {
    const [b, a, left, right] = await previewPixels(page, [[100, 60], [540, 300], ...BOUNDARY]);
    return near(b, B_AT_100_60) && near(a, A_AT_540_300) && left[2] > 200 && left[0] < 80 && right[0] > 200 && right[2] < 140;
  }, 5000).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await previewPixels(page, [[100, 60], [540, 300], ...BOUNDARY]))}`);
  });
}

const status = (popup) => popup.locator('.tr-status').innerText();
const logText = (popup) => popup.locator('.tr-log-text').innerText();
const toasts = (page) => page.locator('.toast').allInnerTexts();
const markedLines = (popup) => popup.locator('.cm-line').evaluateAll(
  (lines) => lines.map((l, i) => (l.classList.contains('tr-error-line') ? i + 1 : 0)).filter(Boolean));

// Replaces the text of one line (1-based) by typing, as a user would.
async function retypeLine(popup, page, n, text) {
  await popup.locator('.cm-line').nth(n - 1).click();
  await page.keyboard.press('Home');
  await page.keyboard.press('Home');
  await page.keyboard.press('Shift+End');
  await page.keyboard.type(text);
  await page.keyboard.press('Escape');
}

// Once the editor is READY: adds a space at the end of line 21, compiles,
// records and answers the save dialog.
async function editCompileAndOpenSave(page, popup) {
  await waitFor('READY', async () => (await status(popup)) === 'READY', 15000);
  await popup.locator('.cm-line').nth(20).click();
  await page.keyboard.press('End');
  await page.keyboard.type(' ');
  await popup.locator('.tr-compile').click();
  await waitFor('compiled', async () => popup.locator('.tr-save').isEnabled(), 10000);
  await popup.locator('.tr-save').click();
  const dialog = popup.locator('.tr-dialog');
  await dialog.waitFor({ state: 'visible', timeout: 10000 });
  return dialog;
}

function webpFacts(file) {
  const b = fs.readFileSync(file);
  const frames = (b.toString('latin1').match(/ANMF/g) ?? []).length;
  return { riff: b.toString('latin1', 0, 4), webp: b.toString('latin1', 8, 12), anim: b.includes('ANIM'), frames };
}

try {
  const host = await startHost(hostExe, [], hostEnv, children);
  const page = await openPage(host.url);
  const popup = await openEditor(page);
  let saved;

  await step('the editor reaches READY with "[编译成功]" and plays the template', async () => {
    assert.equal(await popup.locator('.plugin-popup-title').innerText(), '转场效果编辑器');
    await waitFor('READY and a successful log', async () =>
      (await status(popup)) === 'READY' && (await popup.locator('.tr-log').getAttribute('data-state')) === 'ok', 15000);
    assert.equal(await logText(popup), '[编译成功]\n着色器编译成功。');
    assert.equal(await popup.locator('.tr-log').getAttribute('data-state'), 'ok');
    assert.match(await popup.locator('.tr-title').first().innerText(), /^转场编辑预览：新建转场脚本 - \(TR_\d{6}_\d{6}\)$/);
    assert.ok((await toasts(page)).includes('转场效果: 编译成功'));
    // Auto play runs the 2 s preview to its end.
    await waitFor('the preview played to 2.00s', async () =>
      (await popup.locator('.tr-time').innerText()) === '2.00s / 2.0s', 6000);
    // 22 lines and the line break that ends the last one.
    assert.equal(await popup.locator('.cm-line').count(), 23);
    // The silent compile at start leaves compile enabled and save disabled.
    assert.equal(await popup.locator('.tr-save').isDisabled(), true);
  });

  await step('the preview at progress 0.5 is the left-to-right wipe from A to B', async () => {
    await showsWipeAtHalf(page);
    assert.equal(await popup.locator('.tr-time').innerText(), '1.00s / 2.0s');
  });

  await step('a compile error marks its line red, the marks follow edits, the previous effect keeps running', async () => {
    await retypeLine(popup, page, 13, '    let color_b = missing_fn(in.local_uv);');
    await popup.locator('.tr-compile').click();
    await waitFor('the failed compile', async () => (await status(popup)) === 'ERROR' && !(await popup.locator('.tr-compile').innerText()).includes('正在编译'), 10000);
    const log = await logText(popup);
    assert.ok(log.startsWith('[编译失败]\nShader 编译错误'), log);
    assert.match(log, /\[用户第13行\]/);
    assert.equal(await popup.locator('.tr-log').getAttribute('data-state'), 'fail');
    assert.deepEqual(await markedLines(popup), [13]);
    assert.ok((await toasts(page)).includes('转场效果: 编译失败'));
    assert.equal(await popup.locator('.tr-save').isDisabled(), true);
    await popup.locator('.cm-line').first().click();
    await page.keyboard.press('Home');
    await page.keyboard.press('Enter');
    assert.deepEqual(await markedLines(popup), [14]);
    await page.keyboard.press('Backspace');
    assert.deepEqual(await markedLines(popup), [13]);
    await showsWipeAtHalf(page);
    await page.screenshot({ path: path.join(shots, 'plugin-transition.png') });
  });

  await step('fixing the line compiles, clears the marks and enables saving until the next edit', async () => {
    await retypeLine(popup, page, 13, '    let color_b = sample_b(in.local_uv);');
    await popup.locator('.tr-compile').click();
    await waitFor('READY again', async () => (await status(popup)) === 'READY' && (await popup.locator('.tr-spinner').count()) === 0, 10000);
    assert.deepEqual(await markedLines(popup), []);
    assert.equal(await popup.locator('.tr-log').getAttribute('data-state'), 'ok');
    assert.equal(await popup.locator('.tr-save').isDisabled(), false);
    assert.equal(await popup.locator('.tr-compile').isDisabled(), true);
    await popup.locator('.cm-line').nth(20).click();
    await page.keyboard.press('End');
    await page.keyboard.type(' ');
    assert.equal(await status(popup), 'EDITING');
    assert.equal(await logText(popup), '代码已修改，请重新编译运行以验证效果。');
    assert.equal(await popup.locator('.tr-save').isDisabled(), true);
    await page.keyboard.press('Backspace');
    await popup.locator('.tr-compile').click();
    await waitFor('READY after the recompile', async () => (await status(popup)) === 'READY' && (await popup.locator('.tr-save').isEnabled()), 10000);
  });

  await step('saving writes the item JSON in field order and an animated WebP preview', async () => {
    const id = (await popup.locator('.tr-title').first().innerText()).match(/\((TR_\d{6}_\d{6})\)/)[1];
    await popup.locator('.tr-save').click();
    const dialog = popup.locator('.tr-dialog');
    await dialog.waitFor({ state: 'visible', timeout: 10000 });
    assert.equal(await dialog.locator('.tr-clip-caption').innerText(), '预览时长: 2.0s');
    assert.equal(await dialog.locator('input').first().inputValue(), id);
    // An empty name is refused with a message and nothing is written.
    await dialog.locator('input').first().fill('  ');
    await dialog.locator('.tr-confirm').click();
    assert.ok((await toasts(page)).includes('请输入名称'));
    assert.equal(fs.existsSync(path.join(itemsDir, `${id}.json`)), false);
    await dialog.locator('input').first().fill('擦除/<b>粗</b>');
    await dialog.locator('input').nth(1).fill('测试者');
    await dialog.locator('.tr-confirm').click();
    await dialog.waitFor({ state: 'hidden', timeout: 60000 }).catch(async (e) => {
      throw new Error(`${e.message}\n${page.logs.filter((l) => l.includes('Transition')).join('\n')}\n${await toasts(page)}`);
    });
    saved = (await page.evaluate(() => window.__saved))[0];
    const failures = page.logs.filter((l) => l.startsWith('[Transition]') && l.includes('失败'));
    assert.deepEqual(failures, []);
    assert.deepEqual(saved, { id, file: path.join(itemsDir, `${id}.json`) });
    const text = fs.readFileSync(saved.file, 'utf8');
    const item = JSON.parse(text);
    assert.deepEqual(Object.keys(item),
      ['id', 'name', 'author', 'type', 'version', 'key', 'image_src', 'shader_src', 'shader_type', 'creationDate']);
    assert.deepEqual({ ...item, creationDate: '' }, {
      id, name: '擦除/<b>粗</b>', author: '测试者', type: 'custom', version: '1.0.0', key: id,
      image_src: `${id}.webp`, shader_src: SHADER_TEMPLATE, shader_type: 'script', creationDate: '',
    });
    assert.match(item.creationDate, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/);
    const webp = webpFacts(path.join(itemsDir, `${id}.webp`));
    assert.equal(webp.riff, 'RIFF');
    assert.equal(webp.webp, 'WEBP');
    assert.ok(webp.anim, 'ANIM chunk');
    assert.ok(webp.frames >= 3, `frames: ${webp.frames}`);
    assert.equal(fs.existsSync(path.join(itemsDir, `${id}.webm`)), false);
    assert.ok((await toasts(page)).some((t) => t.startsWith('转场保存成功: [擦除/<b>粗</b>] ') && t.endsWith(`${id}.json`)));
    // A plain opening keeps the popup open after saving.
    assert.equal(await popup.isVisible(), true);
  });
  await page.close();
  host.child.kill();

  await step('an id naming the parent folder is refused; FFmpeg missing: an edited item keeps its WebM as the preview and the old WebP is not taken', async () => {
    assert.ok(saved, 'the first save ran');
    const bare = await startHost(hostExe, [], noFfmpegEnv, children);
    const p = await openPage(bare.url);
    const item = JSON.parse(fs.readFileSync(saved.file, 'utf8'));

    // An item whose id would name the folder's parent is refused at saving;
    // the dialog stays open and nothing is written.
    const bad = await openEditor(p, { transitionItem: { ...item, id: '..', key: '..' } });
    await editCompileAndOpenSave(p, bad);
    await bad.locator('.tr-confirm').click();
    await waitFor('the failure message', async () => (await toasts(p)).some((t) => t.startsWith('保存失败: 无效的文件名: "..')));
    assert.equal(await bad.locator('.tr-dialog').isVisible(), true);
    assert.deepEqual(fs.readdirSync(path.dirname(itemsDir)).sort(), ['Transition']);
    assert.deepEqual(await p.evaluate(() => window.__saved), []);
    await bad.locator('.tr-dialog .tr-btn').first().click();
    await bad.locator('.plugin-popup-close').click();
    await bad.waitFor({ state: 'hidden' });

    const shader = item.shader_src.replace('in.local_uv.x < transition.progress', 'in.local_uv.y < transition.progress');
    const edited = await openEditor(p, { transitionItem: { ...item, shader_src: shader, file: saved.file } });
    // The header shows the item's name as text, not as markup.
    assert.equal(await edited.locator('.tr-title').first().innerText(), `转场编辑预览：擦除/<b>粗</b> - (${item.id})`);
    assert.equal(await edited.locator('.tr-title b').count(), 0);
    const dialog = await editCompileAndOpenSave(p, edited);
    assert.equal(await dialog.locator('input').first().inputValue(), '擦除/<b>粗</b>');
    await dialog.locator('input').nth(2).fill('1.1.0');
    await dialog.locator('.tr-confirm').click();
    // Editing an item in a popup: the popup closes after saving.
    await edited.waitFor({ state: 'hidden', timeout: 60000 }).catch(async (e) => {
      throw new Error(`${e.message}\n${p.logs.filter((l) => l.includes('Transition')).join('\n')}\n${await toasts(p)}`);
    });
    const again = JSON.parse(fs.readFileSync(saved.file, 'utf8'));
    assert.equal(again.image_src, `${item.id}.webm`);
    assert.equal(again.version, '1.1.0');
    const lines = shader.split('\n');
    lines[20] += ' ';
    assert.equal(again.shader_src, lines.join('\n'));
    assert.equal(fs.existsSync(path.join(itemsDir, `${item.id}.webp`)), false, 'the earlier WebP was removed');
    const webm = fs.readFileSync(path.join(itemsDir, `${item.id}.webm`));
    assert.deepEqual([...webm.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3]);
    assert.ok((await toasts(p)).some((t) => t.startsWith('预览动图转换失败，已保留 WebM 作为预览')));
    assert.deepEqual(await p.evaluate(() => window.__saved), [{ id: item.id, file: saved.file }]);
    await p.close();
    bare.child.kill();
  });

  await step('a page without WebGPU says how to get it and leaves compile and save off', async () => {
    const again = await startHost(hostExe, [], hostEnv, children);
    const p = await openPage(again.url, { withoutWebGpu: true });
    const ed = await openEditor(p);
    const notice = ed.locator('.tr-no-gpu');
    await notice.waitFor({ state: 'visible', timeout: 10000 });
    // A browser, not the desktop window: the notice says the browser lacks WebGPU.
    assert.equal(await notice.getAttribute('data-place'), 'browser-no-api');
    assert.match(await notice.innerText(), /这个浏览器不提供 WebGPU/);
    assert.doesNotMatch(await notice.innerText(), /桌面窗口|--browser/);
    assert.equal(await status(ed), 'IDLE');
    assert.equal(await ed.locator('.tr-compile').isDisabled(), true);
    assert.equal(await ed.locator('.tr-save').isDisabled(), true);
    assert.equal(await ed.locator('.tr-play').isDisabled(), true);
    await ed.screenshot({ path: path.join(shots, 'plugin-transition-no-webgpu.png') });
    // The code editor works without a GPU: Tab indents by two, and the
    // completions are the editor's fixed eight.
    await ed.locator('.cm-line').nth(13).click();
    await p.keyboard.press('Tab');
    await p.keyboard.type('sam');
    const options = ed.locator('.cm-tooltip-autocomplete li');
    await waitFor('completions', async () => (await options.count()) > 0);
    assert.deepEqual(await options.locator('.cm-completionLabel').allInnerTexts(), ['sample_a', 'sample_b']);
    // CodeMirror takes Enter as a newline for 75 ms after the list opens
    // (its interactionDelay); a person is never that quick.
    await p.waitForTimeout(150);
    await p.keyboard.press('Enter');
    assert.equal(await ed.locator('.cm-line').nth(13).innerText(), '  sample_a(in.local_uv)');
    await p.keyboard.press('Control+Space');
    await waitFor('all completions', async () => (await options.count()) === 8);
    await p.close();
    again.child.kill();
  });

  await step('no page errors', async () => {
    assert.deepEqual(page.errors.map(String), []);
  });
} finally {
  await context.close();
  for (const c of children) c.kill();
  if (!process.env.FENNLOW_E2E_KEEP) fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(finish());
