// The plug-in contract in Debian's Chromium against the real host: plug-ins
// are listed at start-up and their code loads only when one is opened, the
// shipped catalogue installs, broken plug-ins hide only themselves, kept-alive
// popups enter and exit their page, clip-menu captions in both languages, and
// the host services behind IPluginCoreAPI (user data, FFmpeg, renderer).
//
// Test-only plug-ins (fixtures/plugins/) are built like the real ones and
// served by request interception together with a catalogue that lists them
// after the shipped entries; the product's catalogue never names them.
//
//   node plugins.e2e.mjs <e2e host executable>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildPlugin } from '../../web/plugins/build.js';
import { createSteps, launchChromium, loadPlugin, startHost, waitFor } from './harness.mjs';

const [hostExe] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-plugins-e2e-'));
const dataHome = path.join(tmp, 'data');
const workDir = path.join(tmp, 'work');
const mediaDir = path.join(tmp, 'media');
fs.mkdirSync(workDir);
fs.mkdirSync(mediaDir);
const shots = process.env.FENNLOW_E2E_SHOTS ?? tmp;
const children = [];
const { step, finish } = createSteps();
const SHIPPED = ['plugin-transition', 'plugin-whisper', 'plugin-rmbg', 'plugin-gif'];
const FIXTURES = {
  'fixture-broken-manifest': { type: 'common', displayPositions: ['tools'] },
  'fixture-install-throws': { type: 'common', displayPositions: ['tools', 'property', 'clip_menu'] },
  'fixture-own-vue': { type: 'common', displayPositions: ['tools', 'property', 'clip_menu'], bundleVue: true },
};

const fixtureOut = path.join(tmp, 'fixtures');
for (const [pkg, { bundleVue }] of Object.entries(FIXTURES)) {
  await buildPlugin(path.join(here, 'fixtures', 'plugins', pkg), path.join(fixtureOut, pkg), { logLevel: 'error', bundleVue });
}

// One clip of each media type, made with the real ffmpeg.
const media = { video: path.join(mediaDir, 'clip.webm'), image: path.join(mediaDir, 'still.png'), audio: path.join(mediaDir, 'voice.wav') };
const ffmpeg = (args) => execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', ...args]);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc=size=320x240:rate=30', '-t', '2', '-c:v', 'libvpx', '-b:v', '300k', media.video]);
ffmpeg(['-f', 'lavfi', '-i', 'testsrc2=size=320x240', '-frames:v', '1', media.image]);
ffmpeg(['-f', 'lavfi', '-i', 'sine=frequency=440', '-t', '2', media.audio]);

const context = await launchChromium(path.join(tmp, 'profile'));

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: dataHome, LANG: 'en_US.UTF-8' }, children);
  const url = host.url;
  const origin = new URL(url).origin;

  // The catalogue the page reads: the shipped one, then the fixtures.
  await context.route(`${origin}/assets/plugins/plugins.json`, async (route) => {
    const shipped = await (await route.fetch()).json();
    const extra = Object.entries(FIXTURES).map(([pkg, f]) => ({
      name: pkg,
      package: pkg,
      version: '1.0.0',
      description: 'test fixture',
      type: f.type,
      displayPositions: f.displayPositions,
      entry: `./e2e-fixtures/${pkg}/index.js`,
      icon: `./e2e-fixtures/${pkg}/icons/icon.jpg`,
    }));
    await route.fulfill({ json: [...shipped, ...extra] });
  });
  await context.route(`${origin}/e2e-fixtures/**`, async (route) => {
    const rel = decodeURIComponent(new URL(route.request().url()).pathname.slice('/e2e-fixtures/'.length));
    const file = path.join(fixtureOut, rel);
    if (!file.startsWith(fixtureOut + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404 });
    const type = file.endsWith('.js') ? 'text/javascript' : file.endsWith('.json') ? 'application/json' : 'application/octet-stream';
    await route.fulfill({ body: fs.readFileSync(file), contentType: type });
  });

  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const logs = [];
  const pageErrors = [];
  page.on('console', (m) => logs.push(m.text()));
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(url);
  await page.waitForFunction(
    () => window.fennlowPlugins && window.fennlowPlugins.items.length >= 7 && window.fennlowPlugins.items.every((i) => i.state !== 'loading'),
    null,
    { timeout: 20000 },
  );
  const states = () =>
    page.evaluate(() =>
      window.fennlowPlugins.items.map((i) => ({
        id: i.entry.package,
        state: i.state,
        error: i.error,
        plugin: i.plugin && { id: i.plugin.id, name: i.plugin.name, title: i.plugin.title, version: i.plugin.version },
      })),
    );
  const toolIds = () => page.locator('.plugin-tools .plugin-tool').evaluateAll((els) => els.map((e) => e.dataset.plugin));
  // Plug-in modules the page has fetched so far.
  const moduleRequests = () =>
    page.evaluate(() =>
      performance.getEntriesByType('resource').map((r) => new URL(r.name).pathname).filter((p) => /\/(assets\/plugins|e2e-fixtures)\/[^/]+\/index\.js$/.test(p)),
    );

  await step('at start-up the plug-ins are listed with their names and none of their code is fetched', async () => {
    await page.locator('.plugin-tools .plugin-tool').first().waitFor();
    const s = await states();
    assert.deepEqual(s.map((i) => i.state), Array(7).fill('listed'));
    assert.deepEqual(await moduleRequests(), []);
    // Named from the manifest the catalogue carries, as once loaded.
    const lang = await page.evaluate(() => window.fennlowPlugins.locale());
    assert.equal(await page.locator('.plugin-tool[data-plugin="plugin-gif"] .plugin-tool-name').innerText(), lang === 'en' ? 'GIF Generator' : 'GIF 生成器');
    assert.deepEqual(await toolIds(), ['plugin-transition', 'plugin-rmbg', 'plugin-gif', ...Object.keys(FIXTURES)]);
  });

  await step('opening a plug-in whose install throws says why in its popup, then hides it', async () => {
    await page.locator('.plugin-tool[data-plugin="fixture-install-throws"]').click();
    const popup = page.locator('.plugin-popup[data-plugin="fixture-install-throws"]');
    await popup.waitFor({ state: 'visible' });
    const error = popup.locator('.plugin-frame-error');
    await error.waitFor({ timeout: 10000 });
    assert.match(await error.innerText(), /^(Could not load the plug-in: |插件加载失败：).*安装时出错/);
    assert.deepEqual(await moduleRequests(), ['/e2e-fixtures/fixture-install-throws/index.js']);
    await popup.locator('.plugin-popup-close').click();
    assert.ok(!(await toolIds()).includes('fixture-install-throws'));
  });

  await step('the four shipped plug-ins install, in catalogue order', async () => {
    for (const id of [...SHIPPED, 'fixture-broken-manifest', 'fixture-own-vue']) {
      await loadPlugin(page, id).catch(() => {});
    }
    const s = await states();
    assert.deepEqual(s.slice(0, 4).map((i) => [i.id, i.state]), SHIPPED.map((id) => [id, 'ready']));
    assert.deepEqual(s.find((i) => i.id === 'plugin-gif').plugin, { id: 'plugin-gif', name: 'plugin gif', title: '动图制作', version: '1.0.0' });
    assert.equal(s.find((i) => i.id === 'plugin-rmbg').plugin.version, '0.0.1');
    for (const name of ['plugin transition', 'plugin whisper', 'plugin rmbg', 'plugin gif']) {
      assert.ok(logs.includes(`[Plugin] ${name} 正在执行安装...true`), name);
    }
    // Every module, page and plug-ins, got the one Vue runtime of the import map.
    const vueRequests = await page.evaluate(() =>
      performance.getEntriesByType('resource').filter((r) => /esm-runtime\.js/.test(r.name)).length,
    );
    assert.equal(vueRequests, 1);
    await page.locator('.plugin-tools').first().waitFor();
    const tools = await toolIds();
    for (const id of ['plugin-transition', 'plugin-rmbg', 'plugin-gif']) assert.ok(tools.includes(id), id);
    assert.ok(!tools.includes('plugin-whisper'));
    await page.locator('.plugin-tools').first().screenshot({ path: path.join(shots, 'plugin-tools.png') });
  });

  await step('a broken manifest keeps the built-in identity and still registers', async () => {
    const item = (await states()).find((i) => i.id === 'fixture-broken-manifest');
    assert.equal(item.state, 'ready');
    assert.deepEqual(item.plugin, { id: 'fixture-broken-manifest', name: 'fixture broken', title: '内置标题', version: '0.1.0' });
    assert.ok(logs.includes('[PluginConfigParser] 缺失必填字段: entry'));
    const button = page.locator('.plugin-tool[data-plugin="fixture-broken-manifest"]');
    assert.equal(await button.locator('.plugin-tool-name').innerText(), '内置标题');
  });

  await step('a plug-in whose install throws, or that brings its own Vue, is hidden alone', async () => {
    const s = await states();
    const byId = Object.fromEntries(s.map((i) => [i.id, i]));
    assert.equal(byId['fixture-install-throws'].state, 'failed');
    assert.match(byId['fixture-install-throws'].error, /安装时出错/);
    assert.equal(byId['fixture-own-vue'].state, 'failed');
    assert.match(byId['fixture-own-vue'].error, /^fixture own vue: 插件的 UI 框架域与主程序不一致/);
    assert.ok(SHIPPED.every((id) => byId[id].state === 'ready'));
    const tools = await toolIds();
    assert.ok(!tools.includes('fixture-install-throws') && !tools.includes('fixture-own-vue'));
  });

  // The editor's own flows put one clip of each kind on the timeline.
  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  async function setLanguage(id) {
    await page.locator('[data-menu="view"]').click();
    await page.locator('.menu-item[data-item="language"]').hover();
    await page.locator(`.submenu .menu-item[data-item="${id}"]`).click();
  }
  async function clipMenuTexts(kind) {
    await page.locator(`.clip.clip-${kind}`).first().click({ button: 'right' });
    const menu = page.locator('.context-menu');
    await menu.waitFor();
    const texts = await menu.locator('.menu-item').allTextContents();
    await page.keyboard.press('Escape');
    if (await menu.count()) await page.mouse.click(5, 300);
    return texts;
  }

  await step('clip-menu captions in Chinese and English, on the editor\'s clips', async () => {
    await call('e2e.dialog.answer', { dialog: 'open', value: workDir });
    await page.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    await call('e2e.dialog.answer', { dialog: 'open', value: [media.video, media.image, media.audio] });
    await page.locator('[data-action="import"]').click();
    await waitFor('three bin items', async () => (await page.locator('.bin-item').count()) === 3, 20000);
    await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      let start = 0;
      for (const m of doc.media) {
        const kind = ops.trackKindFor(m.type);
        const track = doc.tracks.find((t) => t.kind === kind);
        edit(ops.addClip(doc, { trackUuid: track.uuid, start, mediaUuid: m.uuid }), 'add clip');
        start += 3;
      }
    });
    await waitFor('clips on the timeline', async () => (await page.locator('.clip').count()) === 3);

    const got = {};
    for (const lang of ['zh', 'en']) {
      await setLanguage(lang);
      for (const kind of ['video', 'image', 'audio']) got[`${kind}/${lang}`] = await clipMenuTexts(kind);
    }
    const pluginPart = (texts, known) => texts.filter((t) => known.includes(t));
    const known = ['转场编辑器', '音频转字幕', '导出GIF动画', '移除替换背景 ', 'transition editor', 'Audio to Subtitles', 'Export GIF', 'Remove & replace background'];
    const plugins = Object.fromEntries(Object.entries(got).map(([k, v]) => [k, pluginPart(v, known)]));
    assert.deepEqual(plugins, {
      'video/zh': ['转场编辑器', '音频转字幕', '导出GIF动画'],
      'image/zh': ['移除替换背景 '],
      'audio/zh': ['音频转字幕'],
      'video/en': ['transition editor', 'Audio to Subtitles', 'Export GIF'],
      'image/en': ['Remove & replace background'],
      'audio/en': ['Audio to Subtitles'],
    });
    // The failed fixtures offer nothing; the plug-in entries end the menu.
    assert.deepEqual(got['image/en'].slice(-1), ['Remove & replace background']);
    assert.ok(!Object.values(got).flat().some((t) => /安装会失败|自带框架|fixture/.test(t)));
  });

  await step('the property panel offers the plug-ins of the selected clip\'s type', async () => {
    const tabs = () => page.locator('.plugin-property .plugin-property-tab').evaluateAll((els) => els.map((e) => e.dataset.plugin));
    await page.locator('.clip.clip-image').first().click();
    await waitFor('image tabs', async () => JSON.stringify(await tabs()) === JSON.stringify(['plugin-rmbg']));
    await page.locator('.clip.clip-video').first().click();
    await waitFor('video tabs', async () => JSON.stringify(await tabs()) === JSON.stringify(['plugin-transition', 'plugin-whisper', 'plugin-gif']));
    await page.locator('.plugin-property [data-plugin-panel="plugin-transition"]').waitFor();
    await page.screenshot({ path: path.join(shots, 'editor-plugins.png') });
  });

  await step('a clip-menu entry opens the plug-in in a popup with the clip', async () => {
    await page.locator('.clip.clip-image').first().click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: 'Remove & replace background' }).click();
    const popup = page.locator('.plugin-popup[data-plugin="plugin-rmbg"]');
    await popup.waitFor({ state: 'visible' });
    // The plug-in sets its popup title on page enter.
    assert.equal(await popup.locator('.plugin-popup-title').innerText(), 'Background removal: cut out people and objects');
    await popup.locator('.plugin-popup-close').click();
    await popup.waitFor({ state: 'hidden' });
  });

  await step('usePageLifecycle: a kept-alive popup hidden and shown three times enters and exits three times', async () => {
    const count = (what) => logs.filter((l) => l === `[Plugin] plugin gif ${what}`).length;
    const popup = page.locator('.plugin-popup[data-plugin="plugin-gif"]');
    await page.locator('.plugin-tools .plugin-tool[data-plugin="plugin-gif"]').click();
    await popup.waitFor({ state: 'visible' });
    const enter0 = count('页面进入');
    const exit0 = count('页面退出');
    assert.equal(enter0, 1);
    for (let i = 0; i < 3; i++) {
      await popup.locator('.plugin-popup-close').click();
      await popup.waitFor({ state: 'hidden' });
      await page.locator('.plugin-tools .plugin-tool[data-plugin="plugin-gif"]').click();
      await popup.waitFor({ state: 'visible' });
    }
    await page.waitForTimeout(100);
    assert.equal(count('页面进入') - enter0, 3);
    assert.equal(count('页面退出') - exit0, 3);
    // Still one panel: kept alive, not re-created.
    assert.equal(await popup.locator('[data-plugin-panel="plugin-gif"]').count(), 1);
    await popup.locator('.plugin-popup-close').click();
  });

  await step('host services: FFmpeg and the renderer', async () => {
    const r = await page.evaluate(async () => {
      const api = window.fennlowPlugins.api;
      const version = await api.ffmpeg.runCommand(['-hide_banner', '-version']);
      const bad = await api.ffmpeg.runCommand(['-i', '/no/such/input.mp4']).then(() => 'ran', (e) => String(e));
      const renderer = await api.wasm.getWasmRenderer().then(() => 'renderer', (e) => String(e.message));
      return { version: version.slice(0, 40), bad, renderer, inited: api.wasm.isWasmInited() };
    });
    assert.match(r.version, /^ffmpeg version /);
    assert.notEqual(r.bad, 'ran');
    // This headless Chromium runs without WebGPU enabled: the renderer module
    // is there, and its device request fails with its own text.
    assert.match(r.renderer, /^请求设备失败: /);
    assert.equal(r.inited, false);
  });

  await step('a plug-in runs only the host commands its manifest declares', async () => {
    const r = await page.evaluate(async () => {
      const api = (name) => window.fennlowPlugins.items.find((i) => i.entry.package === name).api;
      const run = (name, cmd, args) =>
        api(name).invoke(cmd, args).then((v) => ({ ok: v }), (e) => ({ err: String(e.message ?? e), code: e.code }));
      return {
        declared: await run('plugin-gif', 'cancel_animation_job', { id: 'no-such-job' }),
        otherPlugins: await run('plugin-rmbg', 'cancel_animation_job', { id: 'no-such-job' }),
        fileCommand: await run('plugin-gif', 'native_remove', { path: '/tmp/x' }),
        nothingDeclared: await run('plugin-transition', 'run_ffmpeg_command', { args: ['-version'] }),
        viaApi: await api('plugin-whisper').files.exists('/'),
      };
    });
    assert.deepEqual(r.declared, { ok: false });
    for (const [name, cmd, refused] of [
      ['plugin-rmbg', 'cancel_animation_job', r.otherPlugins],
      ['plugin-gif', 'native_remove', r.fileCommand],
      ['plugin-transition', 'run_ffmpeg_command', r.nothingDeclared],
    ]) {
      assert.equal(refused.code, 'denied', cmd);
      assert.equal(refused.err, `插件 ${name} 未在清单 commands 中声明主程序命令 ${cmd}，已拒绝调用`);
    }
    assert.equal(r.viaApi, true);
  });

  await step('storage.UserData writes inside <app data>/UserData and refuses to leave it', async () => {
    const r = await page.evaluate(async () => {
      const storage = window.fennlowPlugins.api.storage.UserData.getSubAdapter('e2e');
      const saved = await storage.saveJson('item.json', { id: 'x', n: 1 }, false);
      const again = await storage.saveJson('item.json', {}, false).then(() => 'written', (e) => String(e.message));
      const exists = await storage.exists('item.json');
      const escape = await storage.exists('../../x').then(() => 'allowed', (e) => String(e.message));
      const bytes = await storage.copyTo(new Uint8Array([1, 2, 3]), 'raw.bin', false);
      return { saved, again, exists, escape, bytes };
    });
    const expected = path.join(dataHome, 'com.fennlow.video', 'UserData', 'e2e');
    assert.equal(r.saved, path.join(expected, 'item.json'));
    assert.deepEqual(JSON.parse(fs.readFileSync(r.saved, 'utf8')), { id: 'x', n: 1 });
    assert.match(r.again, /^文件已存在: /);
    assert.equal(r.exists, true);
    assert.match(r.escape, /^无效的文件名: /);
    assert.deepEqual([...fs.readFileSync(path.join(expected, 'raw.bin'))], [1, 2, 3]);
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
