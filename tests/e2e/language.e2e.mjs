// One language at a time, in Debian's Chromium against the real host: every
// screen of the editor (menus, panels, dialogs, the extensions screen) and
// every plug-in is walked in English and then, after View > Language, in
// Chinese, and no text of the other script shows. Names of files and what
// the user typed are not the interface's words and are left out.
//
//   node language.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createSteps, launchChromium, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-language-'));
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();

const mediaDir = path.join(tmp, 'media');
const workDir = path.join(tmp, 'work');
fs.mkdirSync(mediaDir);
fs.mkdirSync(workDir);
const clip = path.join(mediaDir, 'clip.webm');
const still = path.join(mediaDir, 'still.png');
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2', '-c:v', 'libvpx', '-b:v', '300k', '-c:a', 'libopus', clip]);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240', '-frames:v', '1', still]);

// What is not the interface's own words: file names and paths, clip and
// media labels, the shader source, and the language picker, where each
// language is named in its own words.
const NOT_INTERFACE = [
  '.bin-label', '.clip-label', '.prop-media', '.titlebar-title', '.fw-clip-name', '.rmbg-file-name', '.gif-path',
  '.cm-editor', '.fw-folder-path', '[data-item="zh"]', '[data-item="en"]', 'code',
];

// Names and technical words that stay as they are in Chinese (TR: the
// prefix of a new transition's id).
const NAMES = new Set(
  ('Fennlow FFmpeg WebGPU GPU CPU GIF WebP WEBP SRT WebVTT VTT PNG JPG png jpg jpeg webp webm JSON json WGSL FRAGMENT SHADER ' +
    'IDLE READY COMPILING EDITING ERROR Python Whisper Chromium Chrome config tokenizer onnx browser fennlow fps px FPS ' +
    'Tiny Small Medium Large Turbo fp MB GB KB dB Ctrl Shift Delete Enter Esc Tab Home End https TR UV ID HTTP Git git pip ASR AI')
    .split(' '),
);

/** Visible texts and tooltips of the page, without what NOT_INTERFACE names. */
function visibleTexts(page) {
  return page.evaluate((skip) => {
    const skipSel = skip.join(',');
    const shown = (el) => {
      for (let e = el; e && e !== document.body; e = e.parentElement) {
        const s = getComputedStyle(e);
        if (s.display === 'none' || s.visibility === 'hidden') return false;
      }
      return true;
    };
    const out = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const text = n.textContent.trim();
      const el = n.parentElement;
      if (!text || !el || ['SCRIPT', 'STYLE', 'TEXTAREA'].includes(el.tagName) || el.closest(skipSel)) continue;
      const host = el.tagName === 'OPTION' ? el.closest('select') : el;
      if (host && shown(host)) out.push(text);
    }
    for (const el of document.body.querySelectorAll('[title], [placeholder], [aria-label]')) {
      if (el.closest(skipSel) || !shown(el)) continue;
      for (const a of ['title', 'placeholder', 'aria-label']) {
        const v = el.getAttribute(a)?.trim();
        if (v && !v.startsWith('/')) out.push(v);
      }
    }
    return out;
  }, NOT_INTERFACE);
}

const HAN = /\p{Script=Han}/u;

/** The texts of the other script: Han in English; in Chinese, English words that are not names. */
async function foreignTexts(page, lang) {
  const texts = await visibleTexts(page);
  if (lang === 'en') return texts.filter((t) => HAN.test(t));
  return texts.filter((t) => (t.match(/[A-Za-z]{2,}/g) ?? []).some((w) => !NAMES.has(w)));
}

async function expectOneLanguage(page, lang, where) {
  const wrong = await foreignTexts(page, lang);
  assert.deepEqual(wrong, [], `${where} (${lang})`);
}

const context = await launchChromium(path.join(tmp, 'profile'), ['--enable-unsafe-webgpu'], { locale: 'en-US' });

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' }, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1400, height: 900 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(host.url);
  await page.waitForFunction(() => window.fennlowEditor !== undefined && window.fennlowPlugins?.items.length >= 4 && window.fennlowPlugins.items.every((i) => i.state !== 'loading'), null, { timeout: 20000 });
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  const answer = (dialog, value) => call('e2e.dialog.answer', { dialog, value });

  const closeMenus = async () => {
    await page.keyboard.press('Escape');
    if (await page.locator('.menu-backdrop').count()) await page.locator('.menu-backdrop').click({ force: true });
    if (await page.locator('.context-backdrop').count()) await page.locator('.context-backdrop').click({ force: true });
  };
  // Whatever a failed step left open is closed before the next.
  const tidy = async () => {
    await closeMenus();
    for (const close of await page.locator('.plugin-popup:visible .plugin-popup-close').all()) await close.click();
    for (const ok of await page.locator('.dialog [data-answer="ok"]').all()) await ok.click();
    if (await page.locator('[data-screen="extensions"]').count()) await page.locator('[data-action="close-extensions"]').click();
  };
  const openPopup = (id) => page.locator(`.plugin-popup[data-plugin="${id}"]`);
  const closePopup = async (id) => {
    await openPopup(id).locator('.plugin-popup-close').click();
    await waitFor(`${id} closed`, async () => !(await openPopup(id).isVisible()));
  };

  await step('first run: the work-directory prompt and the empty editor are in one language', async () => {
    await page.locator('.workdir-bar').waitFor({ timeout: 10000 });
    await expectOneLanguage(page, 'en', 'first run');
    await answer('open', workDir);
    await page.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    // A host error in a toast: the host's words, shown in English.
    await answer('open', [path.join(mediaDir, 'gone.webm')]);
    await page.locator('[data-action="import"]').click();
    await page.locator('.toast').first().waitFor({ timeout: 10000 });
    await expectOneLanguage(page, 'en', 'import error toast');
    await answer('open', [clip, still]);
    await page.locator('[data-action="import"]').click();
    await waitFor('two bin items', async () => (await page.locator('.bin-item').count()) === 2, 15000);
    await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const video = doc.tracks.find((t) => t.kind === 'video');
      edit(ops.addClip(doc, { trackUuid: video.uuid, start: 0, mediaUuid: doc.media[0].uuid }), 'add clip');
      edit(ops.addClip(doc, { trackUuid: video.uuid, start: 5, mediaUuid: doc.media[1].uuid }), 'add still');
    });
    await waitFor('toasts gone', async () => (await page.locator('.toast').count()) === 0, 10000);
  });

  for (const lang of ['en', 'zh']) {
    await step(`${lang}: menus, help dialogs and the left tabs`, async () => {
      await tidy();
      for (const menu of ['project', 'edit', 'view', 'help']) {
        await page.locator(`[data-menu="${menu}"]`).click();
        await page.locator('.menubar .menu-list').first().waitFor();
        if (menu === 'view') await page.locator('.menu-item[data-item="language"]').hover();
        await expectOneLanguage(page, lang, `${menu} menu`);
        await closeMenus();
      }
      for (const item of ['shortcuts', 'about']) {
        await page.locator('[data-menu="help"]').click();
        await page.locator(`.menu-item[data-item="${item}"]`).click();
        await page.locator('.dialog').waitFor();
        await expectOneLanguage(page, lang, `${item} dialog`);
        await page.locator('.dialog [data-answer="ok"]').click();
      }
      for (const tab of ['transitions', 'media']) {
        await page.locator(`.left-tab[data-tab="${tab}"]`).click();
        await expectOneLanguage(page, lang, `${tab} tab`);
      }
    });

    await step(`${lang}: a selected clip, its property tabs and its clip menu`, async () => {
      await tidy();
      await page.locator('.clip.clip-video').first().click();
      for (const tab of await page.locator('.plugin-property-tab').all()) {
        await tab.click();
        await page.waitForTimeout(300);
        await expectOneLanguage(page, lang, `property tab ${await tab.getAttribute('data-plugin')}`);
      }
      await page.locator('.clip.clip-video').first().click({ button: 'right' });
      await page.locator('.context-menu').waitFor();
      await expectOneLanguage(page, lang, 'clip menu');
      await closeMenus();
    });

    await step(`${lang}: each plug-in in its popup`, async () => {
      await tidy();
      // The GIF maker on the clip, in fast and in edit mode, and its result.
      await page.locator('.clip.clip-video').first().click({ button: 'right' });
      await page.locator('.context-menu .menu-item').nth(await page.locator('.context-menu .menu-item').evaluateAll((els) => els.findIndex((e) => /GIF/.test(e.textContent)))).click();
      const gif = openPopup('plugin-gif');
      await gif.waitFor({ state: 'visible' });
      await waitFor('the video length', async () => (await gif.locator('.gif-range-total').count()) > 0 && !/00:00 \(/.test(await gif.locator('.gif-range-total').innerText()), 10000);
      await expectOneLanguage(page, lang, 'GIF maker, fast mode');
      await gif.locator('[data-mode="edit"]').click();
      await expectOneLanguage(page, lang, 'GIF maker, edit mode');
      await gif.locator('.plugin-popup-window').screenshot({ path: path.join(shots, `plugin-gif-${lang}.png`) });
      await gif.locator('[data-mode="fast"]').click();
      await gif.locator('.gif-generate').click();
      await gif.locator('.gif-result').waitFor({ timeout: 30000 });
      await expectOneLanguage(page, lang, 'GIF result');
      await gif.locator('.gif-result-close').click();
      await closePopup('plugin-gif');

      // Speech to subtitles on the clip.
      await page.locator('.clip.clip-video').first().click({ button: 'right' });
      const caption = lang === 'en' ? 'Audio to Subtitles' : '音频转字幕';
      await page.locator('.context-menu .menu-item', { hasText: caption }).click();
      const whisper = openPopup('plugin-whisper');
      await whisper.waitFor({ state: 'visible' });
      assert.equal(await whisper.locator('.plugin-popup-title').innerText(), caption, 'one name for the tool');
      await expectOneLanguage(page, lang, 'speech to subtitles');
      await closePopup('plugin-whisper');

      // Background removal on the still.
      await page.locator('.clip.clip-image').first().click({ button: 'right' });
      await page.locator('.context-menu .menu-item', { hasText: lang === 'en' ? 'Remove & replace background' : '移除替换背景' }).click();
      const rmbg = openPopup('plugin-rmbg');
      await rmbg.waitFor({ state: 'visible' });
      await waitFor('the still loaded', async () => /512|320/.test(await rmbg.locator('[data-role="status"]').innerText()), 10000);
      await expectOneLanguage(page, lang, 'background removal');
      await closePopup('plugin-rmbg');

      // The transition editor from the tools area, after its first compile.
      await page.locator('.plugin-tool[data-plugin="plugin-transition"]').click();
      const transition = openPopup('plugin-transition');
      await transition.waitFor({ state: 'visible' });
      await waitFor('the first compile or the no-GPU notice', async () => (await transition.locator('.tr-log-text').innerText()).includes('\n') || (await transition.locator('.tr-no-gpu').count()) > 0, 15000);
      await expectOneLanguage(page, lang, 'transition editor');
      await closePopup('plugin-transition');
    });

    await step(`${lang}: the extensions screen with a host error`, async () => {
      await tidy();
      await page.locator('[data-menu="view"]').click();
      await page.locator('.menu-item[data-item="extensions"]').click();
      await page.locator('[data-screen="extensions"]').waitFor();
      // The host's own server refuses a request without its token.
      await page.locator('[data-input="catalogue-url"]').fill(`${new URL(host.url).origin}/no-catalogue.json`);
      await page.locator('[data-action="fetch-catalogue"]').click();
      await page.locator('[data-catalogue-error]').waitFor({ timeout: 15000 });
      await expectOneLanguage(page, lang, 'extensions screen');
      await page.locator('[data-action="close-extensions"]').click();
    });

    if (lang === 'en') {
      await step('View > Language > 中文 turns the open editor and a docked plug-in to Chinese', async () => {
        await tidy();
        await page.locator('.clip.clip-video').first().click();
        await page.locator('.plugin-property-tab[data-plugin="plugin-gif"]').click();
        const docked = page.locator('.plugin-property [data-plugin-panel="plugin-gif"] .gif-header');
        assert.equal(await docked.innerText(), 'GIF engine: fast conversion & creative editing');
        await page.locator('[data-menu="view"]').click();
        await page.locator('.menu-item[data-item="language"]').hover();
        await page.locator('.menu-item[data-item="zh"]').click();
        await waitFor('Chinese', async () => (await docked.innerText()) === 'GIF 动画引擎：极速转换 & 创意编辑');
        assert.equal(await call('host.store.get', { store: 'editor.json', key: 'locale' }), 'zh');
        // Messages shown before the change have gone by the next walk.
        await waitFor('toasts gone', async () => (await page.locator('.toast').count()) === 0, 10000);
      });
    }
  }

  await step('no page errors', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close().catch(() => {});
  for (const c of children) c.kill('SIGKILL');
  fs.rmSync(tmp, { recursive: true, force: true });
}

process.exit(finish());
