// The speech-to-subtitle panel in Debian's Chromium against the real host
// (the e2e host: real start-up, native dialogs answered from queues): a clip
// with espeak-ng speech on the timeline, the panel opened from its context
// menu, the stand-in Whisper model (tests/tools/make_whisper_standin.py)
// chosen as a local model folder and served by the host, recognition of the
// clip's used range, an edit, the segments added to the timeline, SRT and
// WebVTT exports. Writes the panel's screenshot when given a path.
//
//   node whisper-panel.e2e.mjs <e2e host executable> [screenshot.png]
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createSteps, launchChromium, loadPlugin, startHost, waitFor } from './harness.mjs';

const [hostExe, screenshot] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-whisper-panel-'));
const children = [];
const { step, finish } = createSteps();

// Fixtures: the stand-in model folder, and a 32 s clip that starts with speech
// (small and fast to encode: the machine running the tests is shared).
// Its folder name has a space: the name travels into the host's /local
// address encoded once.
const modelDir = path.join(tmp, 'models', 'whisper standin');
execFileSync('/usr/bin/python3', [path.join(repo, 'tests/tools/make_whisper_standin.py'), modelDir]);
const workDir = path.join(tmp, 'work');
const outDir = path.join(tmp, 'out');
for (const d of [workDir, outDir]) fs.mkdirSync(d, { recursive: true });
const speech = path.join(tmp, 'speech.wav');
execFileSync('espeak-ng', ['-w', speech, 'Subtitles are made from speech, and this clip has some.']);
const clipFile = path.join(tmp, 'talk.webm');
execFileSync('ffmpeg', ['-hide_banner', '-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=10', '-i', speech,
  '-filter_complex', '[1:a]apad[a]', '-map', '0:v', '-map', '[a]', '-t', '32', '-c:v', 'libvpx', '-deadline', 'realtime', '-b:v', '100k', '-c:a', 'libopus', clipFile]);

// The panel's own words are checked in Chinese: the page follows the browser's language.
const context = await launchChromium(path.join(tmp, 'profile'), [], { locale: 'zh-CN' });
// What the worker answers the panel, kept for the checks (audio left out).
await context.addInitScript(() => {
  window.__workerMessages = [];
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (e) => window.__workerMessages.push(JSON.parse(JSON.stringify(e.data))));
    }
  };
});

try {
  const host = await startHost(hostExe, [], { HOME: tmp, XDG_DATA_HOME: path.join(tmp, 'data'), LANG: 'en_US.UTF-8' }, children);
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  const pageErrors = [];
  page.on('pageerror', (e) => pageErrors.push(e));
  await page.goto(host.url);
  await loadPlugin(page, 'plugin-whisper');

  const call = (cmd, args = {}) => page.evaluate(([c, a]) => window.fennlow.invoke(c, a), [cmd, args]);
  const answer = (dialog, value) => call('e2e.dialog.answer', { dialog, value });
  const doc = () => page.evaluate(() => JSON.parse(JSON.stringify(window.fennlowEditor.project.doc)));
  const panel = page.locator('.plugin-popup[data-plugin="plugin-whisper"] [data-plugin-panel="plugin-whisper"]');
  const segmentRows = panel.locator('[data-role="segment"]');
  let clip;

  // Clicks "添加到时间线"; answers the track it added and its clips as [start, duration, text].
  async function addToTimeline() {
    const before = await doc();
    await panel.locator('[data-action="add-to-timeline"]').click();
    await waitFor('a new track', async () => (await doc()).tracks.length === before.tracks.length + 1);
    const after = await doc();
    const track = after.tracks.find((t) => !before.tracks.some((b) => b.uuid === t.uuid));
    const subs = after.clips.filter((c) => c.trackUuid === track.uuid).sort((a, b) => a.start - b.start).map((c) => [c.start, c.duration, c.text]);
    return { track, subs };
  }

  await step('a clip with speech on the timeline at 2 s, using 1 s..6 s of its file; the clip menu opens the panel on it', async () => {
    await answer('open', workDir);
    await page.locator('[data-action="choose-workdir"]').click();
    await waitFor('work dir', () => page.evaluate(() => window.fennlowEditor.settings.workDir), 10000);
    await answer('open', [clipFile]);
    await page.locator('[data-action="import"]').click();
    await waitFor('bin item', async () => (await page.locator('.bin-item').count()) === 1, 20000);
    clip = await page.evaluate(() => {
      const { project, ops, edit } = window.fennlowEditor;
      const doc = project.doc;
      const track = doc.tracks.find((t) => t.kind === 'video');
      const r = ops.addClip(doc, { trackUuid: track.uuid, start: 2, inPoint: 1, duration: 5, mediaUuid: doc.media[0].uuid });
      edit(r, 'add clip');
      return JSON.parse(JSON.stringify(r.patch.clips[0].after));
    });
    assert.deepEqual([clip.start, clip.inPoint, clip.duration], [2, 1, 5]);
    await page.locator('.clip.clip-video').first().click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: '音频转字幕' }).click();
    await panel.waitFor();
    assert.equal(await page.locator('.plugin-popup[data-plugin="plugin-whisper"] .plugin-popup-title').innerText(), '音频转字幕');
    assert.match(await panel.locator('[data-role="clip"]').innerText(), /talk\.webm\s+00:00:01\.000 – 00:00:06\.000/);
    assert.equal(await panel.locator('[data-action="start"]').isEnabled(), true);
  });

  await step('a folder without a model is refused; the stand-in folder offers its weight types', async () => {
    await panel.locator('[data-field="source"]').selectOption('local');
    await answer('open', workDir);
    await panel.locator('[data-action="choose-folder"]').click();
    await waitFor('refusal', async () => /不是 Whisper 模型文件夹.*config\.json/.test(await panel.locator('[data-role="model"]').innerText()));
    await answer('open', modelDir);
    await panel.locator('[data-action="choose-folder"]').click();
    await waitFor('folder shown', async () => (await panel.locator('.fw-folder-path').innerText()) === modelDir);
    const asked = (await call('e2e.dialog.requests')).filter((r) => r.dialog === 'open').at(-1);
    assert.equal(asked.args.directory, true);
    const types = await panel.locator('[data-field="dtype"] option').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(types, ['q4', 'q8', 'fp32']);
    assert.equal(await panel.locator('[data-field="dtype"]').inputValue(), 'q4');
    await panel.locator('[data-field="dtype"]').selectOption('q8');
  });

  await step('recognise with "auto": the used range only, the detected language shown, the segments listed', async () => {
    await panel.locator('[data-action="start"]').click();
    await waitFor('two segments', async () => (await segmentRows.count()) === 2, 60000);
    const status = await panel.locator('[data-role="status"]').innerText();
    assert.equal(status, '识别完成！ 100%');
    assert.equal(await panel.locator('[data-role="language"]').innerText(), '检测到的语言：中文 (zh)');
    assert.match(await panel.locator('[data-role="model"]').innerText(), /模型已就绪/);
    const messages = await page.evaluate(() => window.__workerMessages);
    // Loaded through the host's /local, no probing of a download source.
    const statuses = messages.filter((m) => m.type === 'init-status').map((m) => m.status);
    assert.deepEqual(statuses, ['正在准备加载模型: whisper standin...']);
    const first = messages.find((m) => m.type === 'transcribe-progress');
    assert.equal(first.message, '准备开始 (时长: 5秒)...');
    const rows = await segmentRows.evaluateAll((els) => els.map((li) => [...li.querySelectorAll('input')].map((i) => i.value)));
    assert.deepEqual(rows, [['00:00:00.000', '00:00:02.000', '你好'], ['00:00:02.000', '00:00:04.000', '世界']]);
  });

  await step('edit a segment: text taken as text, a bad time marked and ignored, a good one kept', async () => {
    const second = segmentRows.nth(1);
    await second.locator('[data-field="text"]').fill('世界 <b>&amp;</b>');
    await second.locator('[data-field="end"]').fill('soon');
    await second.locator('[data-field="end"]').press('Enter');
    assert.match(await second.locator('[data-field="end"]').getAttribute('class'), /is-bad/);
    await second.locator('[data-field="end"]').fill('3.5');
    await second.locator('[data-field="end"]').press('Enter');
    assert.equal(await second.locator('[data-field="end"]').inputValue(), '00:00:03.500');
    assert.equal(await panel.locator('b').count(), 0);
    if (screenshot) await page.locator('.plugin-popup[data-plugin="plugin-whisper"] .plugin-popup-window').screenshot({ path: screenshot });
  });

  await step('add to timeline: a new subtitle track with the segments at the clip\'s position', async () => {
    const { track, subs } = await addToTimeline();
    assert.equal(track.kind, 'subtitle');
    assert.deepEqual(subs, [[2, 2, '你好'], [4, 1.5, '世界 <b>&amp;</b>']]);
  });

  await step('export SRT and WebVTT through the save dialog, in timeline time', async () => {
    await answer('save', path.join(outDir, 'talk'));
    await panel.locator('[data-action="export-srt"]').click();
    const srt = path.join(outDir, 'talk.srt');
    await waitFor('srt file', () => fs.existsSync(srt), 10000);
    assert.equal(fs.readFileSync(srt, 'utf8'), '1\n00:00:02,000 --> 00:00:04,000\n你好\n\n2\n00:00:04,000 --> 00:00:05,500\n世界 <b>&amp;</b>\n');
    const saveArgs = (await call('e2e.dialog.requests')).filter((r) => r.dialog === 'save').at(-1).args;
    assert.equal(saveArgs.defaultPath, 'talk.srt');
    await answer('save', path.join(outDir, 'talk.vtt'));
    await panel.locator('[data-action="export-vtt"]').click();
    const vtt = path.join(outDir, 'talk.vtt');
    await waitFor('vtt file', () => fs.existsSync(vtt), 10000);
    assert.equal(fs.readFileSync(vtt, 'utf8'), 'WEBVTT\n\n00:00:02.000 --> 00:00:04.000\n你好\n\n00:00:04.000 --> 00:00:05.500\n世界 &lt;b&gt;&amp;amp;&lt;/b&gt;\n');
  });

  await step('cancel a running recognition: nothing of it lands, the next one runs', async () => {
    // The clip now uses 1 s..32 s: two 30 s windows.
    await page.evaluate((uuid) => {
      const { project, ops, edit } = window.fennlowEditor;
      edit(ops.updateClip(project.doc, uuid, { duration: 31 }), 'longer');
    }, clip.uuid);
    await page.locator('.plugin-popup[data-plugin="plugin-whisper"] .plugin-popup-close').click();
    await page.locator('.clip.clip-video').first().click({ button: 'right' });
    await page.locator('.context-menu .menu-item', { hasText: '音频转字幕' }).click();
    await waitFor('new range, old result cleared', async () => /00:00:32\.000/.test(await panel.locator('[data-role="clip"]').innerText()) && (await segmentRows.count()) === 0);
    const job = async () => (await page.evaluate(() => window.__workerMessages)).filter((m) => m.type === 'transcribe-progress').at(-1)?.jobId;
    const firstJob = await job();
    await panel.locator('[data-action="start"]').click();
    await waitFor('recognition running', async () => (await job()) !== firstJob, 20000);
    const cancelled = await job();
    await panel.locator('[data-action="cancel"]').click();
    assert.equal(await panel.locator('[data-role="status"]').innerText(), '已取消');
    await waitFor('cancel answered', async () => (await page.evaluate(() => window.__workerMessages)).some((m) => m.type === 'cancelled' && m.jobId === cancelled));
    await panel.locator('[data-action="start"]').click();
    await waitFor('second run done', async () => (await panel.locator('[data-role="status"]').innerText()) === '识别完成！ 100%', 60000);
    const messages = (await page.evaluate(() => window.__workerMessages)).filter((m) => m.jobId === cancelled);
    assert.ok(!messages.some((m) => m.type === 'transcribe-complete' || m.progress === 100), JSON.stringify(messages));
    // The second window is silence, which the stand-in reads as "quiet"; the
    // library's merge of the windows joins it to a last segment that has only a start.
    const rows = await segmentRows.evaluateAll((els) => els.map((li) => [...li.querySelectorAll('input')].map((i) => i.value)));
    // It is listed as it will be written: to the end of the used range (31 s).
    assert.deepEqual(rows, [['00:00:00.000', '00:00:02.000', '你好'], ['00:00:02.000', '00:00:31.000', '世界 quiet']]);
  });

  await step('a segment with only a start reaches to the clip\'s end on the timeline', async () => {
    const { track, subs } = await addToTimeline();
    assert.equal(track.kind, 'subtitle');
    assert.deepEqual(subs, [[2, 2, '你好'], [4, 29, '世界 quiet']]);
  });

  await step('a hub that fails: its error is shown once, and no longer once the local folder is chosen', async () => {
    const failing = (route) => route.abort('connectionrefused');
    await context.route('https://huggingface.co/**', failing);
    await panel.locator('[data-field="source"]').selectOption('hub');
    await panel.locator('[data-field="model"]').selectOption('whisper-medium');
    await panel.locator('[data-action="start"]').click();
    await waitFor('the hub error', async () => (await panel.locator('[data-role="model-error"]').count()) === 1, 60000);
    const error = await panel.locator('[data-role="model-error"]').innerText();
    assert.ok(error.length > 0);
    assert.notEqual(await panel.locator('[data-role="status"]').innerText(), error, 'the status line does not repeat it');
    const text = await panel.innerText();
    assert.equal(text.split(error).length - 1, 1, `shown once: ${text}`);
    await panel.locator('[data-field="source"]').selectOption('local');
    assert.equal(await panel.locator('[data-role="model-error"]').count(), 0);
    await context.unroute('https://huggingface.co/**', failing);
  });

  await step('the model hub (served by the test in place of the public hub): download with progress, then ready', async () => {
    const hubRequests = [];
    await context.route('https://huggingface.co/**', async (route) => {
      const url = new URL(route.request().url());
      hubRequests.push(`${route.request().method()} ${url.pathname}`);
      const m = url.pathname.match(/^\/[^/]+\/[^/]+\/resolve\/[^/]+\/(.+)$/);
      if (!m) return route.fulfill({ status: url.pathname === '/' ? 200 : 404, body: '' });
      const file = path.join(modelDir, m[1]);
      if (!fs.existsSync(file)) return route.fulfill({ status: 404, body: '' });
      await route.fulfill({ body: fs.readFileSync(file), contentType: 'application/octet-stream' });
    });
    await page.evaluate(() => (window.__workerMessages.length = 0));
    await panel.locator('[data-field="source"]').selectOption('hub');
    await panel.locator('[data-field="model"]').selectOption('whisper-tiny');
    await panel.locator('[data-field="dtype"]').selectOption('q4');
    assert.match(await panel.locator('[data-role="model"]').innerText(), /Tiny（约 27 MB）/);
    await panel.locator('[data-action="load-model"]').click();
    await waitFor('hub model ready', async () => /模型已就绪/.test(await panel.locator('[data-role="model"]').innerText()), 60000);
    const messages = await page.evaluate(() => window.__workerMessages);
    const statuses = messages.filter((m) => m.type === 'init-status').map((m) => m.status);
    assert.equal(statuses[0], '🛰️ 正在检测最佳下载源...');
    assert.equal(statuses.at(-1), '正在准备加载模型: onnx-community/whisper-tiny...');
    assert.equal(messages.filter((m) => m.type === 'init-progress').at(-1).progress, 100);
    assert.ok(hubRequests.includes('GET /onnx-community/whisper-tiny/resolve/main/onnx/encoder_model_q4.onnx'), hubRequests.join('\n'));
  });

  if (process.env.PROPERTY_SHOT) {
    await page.locator('.plugin-popup[data-plugin="plugin-whisper"] .plugin-popup-close').click();
    await page.locator('.clip.clip-video').first().click();
    await page.locator('.plugin-property .plugin-property-tab[data-plugin="plugin-whisper"]').click();
    const side = page.locator('.plugin-property [data-plugin-panel="plugin-whisper"]');
    await side.locator('[data-action="start"]').click();
    await waitFor('side panel result', async () => (await side.locator('[data-role="segment"]').count()) > 0, 60000);
    await side.locator('[data-role="result"]').scrollIntoViewIfNeeded();
    await page.screenshot({ path: process.env.PROPERTY_SHOT });
  }

  await step('no page errors', async () => {
    assert.deepEqual(pageErrors.map(String), []);
  });
} finally {
  await context.close();
  for (const c of children) c.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(finish());
