// The speech recognition worker in Debian's Chromium, offline, against a
// stand-in Whisper model (tests/tools/make_whisper_standin.py) served on
// 127.0.0.1 both as the model hub and as a local model folder (the way the
// host serves a user's folder at /local?path=...). Speech comes from
// espeak-ng, looped to 75 s with FFmpeg.
//
//   node whisper-worker.e2e.mjs <built worker folder, or nothing to build one>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const repo = path.resolve(here, '../..');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'fennlow-asr-'));

// --- fixtures -------------------------------------------------------------
const modelDir = path.join(tmp, 'models', 'whisper-standin');
execFileSync('/usr/bin/python3', [path.join(repo, 'tests/tools/make_whisper_standin.py'), modelDir]);

let workerDir = process.argv[2];
if (!workerDir) {
  workerDir = path.join(tmp, 'worker');
  const { buildWorker } = await import(path.join(repo, 'web/plugins/plugin-whisper/build-worker.js'));
  await buildWorker(workerDir);
}

function pcm(file, args) {
  execFileSync('ffmpeg', ['-v', 'error', '-y', ...args, '-ac', '1', '-ar', '16000', '-f', 'f32le', file]);
  return file;
}
const wav = path.join(tmp, 'speech.wav');
execFileSync('espeak-ng', ['-w', wav, 'Subtitles are made from speech. This clip is long enough to need several windows.']);
const speech75 = pcm(path.join(tmp, 'speech75.f32'), ['-stream_loop', '-1', '-i', wav, '-t', '75']);
const silence10 = pcm(path.join(tmp, 'silence10.f32'), ['-f', 'lavfi', '-i', 'anullsrc=r=16000:cl=mono', '-t', '10']);

// --- the server: page, worker, hub and /local -----------------------------
const requests = [];
const TYPES = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.wasm': 'application/wasm', '.json': 'application/json', '.html': 'text/html' };
function sendFile(res, file) {
  if (!file || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'Content-Length': fs.statSync(file).size });
  fs.createReadStream(file).pipe(res);
}
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  requests.push(`${req.method} ${url.pathname}${url.search}`);
  if (url.pathname === '/') return res.writeHead(200, { 'Content-Type': 'text/html' }).end('<!doctype html><title>asr</title>');
  if (url.pathname.startsWith('/worker/')) return sendFile(res, path.join(workerDir, url.pathname.slice(8)));
  if (url.pathname === '/audio/speech75') return sendFile(res, speech75);
  if (url.pathname === '/audio/silence10') return sendFile(res, silence10);
  // Hub layout: /<owner>/<name>/resolve/<revision>/<file>; every repository is the stand-in.
  const hub = url.pathname.match(/^\/hub\/[^/]+\/[^/]+\/resolve\/[^/]+\/(.+)$/);
  if (hub) return sendFile(res, path.join(modelDir, hub[1]));
  if (url.pathname === '/hub/') return res.writeHead(200).end();
  // Host-style local files: the whole path is in the query.
  if (url.pathname === '/local') {
    const p = url.searchParams.get('path') ?? '';
    return sendFile(res, p.startsWith(path.join(tmp, 'models') + '/') ? p : null);
  }
  res.writeHead(404).end();
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const hubSources = [{ name: 'official', host: `${origin}/hub/` }];

// --- browser ----------------------------------------------------------------
const context = await chromium.launchPersistentContext(path.join(tmp, 'profile'), {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
// Offline: anything not on our server fails.
await context.route(/.*/, (route) => (route.request().url().startsWith(origin) ? route.continue() : route.abort()));
const page = await context.newPage();
page.on('pageerror', (e) => console.log('pageerror', e));
if (process.env.DEBUG) page.on('worker', (w) => w.on('console', (m) => console.log('worker:', m.text())));
await page.goto(`${origin}/`);

// Helpers inside the page: one worker per session, every message kept.
await page.evaluate(() => {
  window.sessions = [];
  window.startWorker = () => {
    const w = new Worker('/worker/asr-worker.js', { type: 'module' });
    const s = { w, messages: [] };
    w.onmessage = (e) => s.messages.push(strip(e.data));
    w.onerror = (e) => s.messages.push({ type: 'worker-error', error: String(e.message) });
    window.sessions.push(s);
    return window.sessions.length - 1;
  };
  function strip(m) {
    return JSON.parse(JSON.stringify(m));
  }
  window.send = (i, msg) => window.sessions[i].w.postMessage(msg);
  window.sendAudio = async (i, name, msg) => {
    const audio = new Float32Array(await (await fetch(`/audio/${name}`)).arrayBuffer());
    window.sessions[i].w.postMessage({ ...msg, audio }, [audio.buffer]);
  };
  // Several requests posted back to back, in one task.
  window.sendAudios = async (i, list) => {
    const audios = await Promise.all(list.map(async ([name]) => new Float32Array(await (await fetch(`/audio/${name}`)).arrayBuffer())));
    list.forEach(([, msg], k) => window.sessions[i].w.postMessage({ ...msg, audio: audios[k] }, [audios[k].buffer]));
  };
  window.messages = (i) => window.sessions[i].messages;
});

const messages = (s) => page.evaluate((i) => window.messages(i), s);
async function waitFor(s, pred, what, ms = 60000) {
  const end = Date.now() + ms;
  for (;;) {
    const m = await messages(s);
    const hit = m.find(pred);
    if (hit) return hit;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; got ${JSON.stringify(m.map((x) => x.type))}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const sessionStart = () => page.evaluate(() => window.startWorker());
const send = (s, msg) => page.evaluate(([i, m]) => window.send(i, m), [s, msg]);
const sendAudio = (s, name, msg) => page.evaluate(([i, n, m]) => window.sendAudio(i, n, m), [s, name, msg]);
const isEnd = (t) => (m) => m.type === t || m.type === 'init-error' || m.type === 'transcribe-error' || m.type === 'worker-error';

const results = [];
async function step(name, fn) {
  try {
    await fn();
    results.push(true);
    console.log(`ok - ${name}`);
  } catch (e) {
    results.push(false);
    console.log(`not ok - ${name}\n${e.stack ?? e}`);
  }
}

let hubSession;
await step('ping, and "模型未初始化" before any init', async () => {
  const s = await sessionStart();
  await send(s, { type: 'ping' });
  await waitFor(s, (m) => m.type === 'pong', 'pong');
  await sendAudio(s, 'silence10', { type: 'transcribe', language: 'auto', jobId: 1 });
  const err = await waitFor(s, (m) => m.type === 'transcribe-error', 'transcribe-error');
  assert.equal(err.error, '模型未初始化');
});

await step('hub: probing texts, progress per whole percent, init-complete; the runtime comes from our server', async () => {
  const s = (hubSession = await sessionStart());
  await send(s, { type: 'init', modelId: 'whisper-small', sources: hubSources, dtype: 'q4' });
  const end = await waitFor(s, isEnd('init-complete'), 'init-complete');
  assert.equal(end.type, 'init-complete', JSON.stringify(end));
  const m = await messages(s);
  const statuses = m.filter((x) => x.type === 'init-status').map((x) => x.status);
  const host = hubSources[0].host;
  assert.equal(statuses[0], '🛰️ 正在检测最佳下载源...');
  assert.equal(statuses[1], `正在探测源连通性: ${host}...`);
  assert.match(statuses[2], new RegExp(`^源 ${host} 探测完成, 延迟: \\d+ms$`));
  assert.match(statuses[3], new RegExp(`^🚀 已选定最佳源: ${host} \\(延迟: \\d+ms\\)$`));
  assert.equal(statuses[4], '正在准备加载模型: onnx-community/whisper-small...');
  const progress = m.filter((x) => x.type === 'init-progress').map((x) => x.progress);
  assert.ok(progress.length > 0 && progress.at(-1) === 100, `progress ${progress}`);
  progress.forEach((p, i) => assert.ok(Number.isInteger(p) && (i === 0 || p !== progress[i - 1]), `progress ${progress}`));
  assert.ok(requests.includes('GET /hub/onnx-community/whisper-small/resolve/main/onnx/encoder_model_q4.onnx'));
  assert.ok(requests.some((r) => r.startsWith('GET /worker/ort/ort-wasm-simd-threaded.asyncify.wasm')));
});

await step('"onnx-community/whisper-small" resolves like "whisper-small"; a custom repository loads as given', async () => {
  for (const [modelId, repository] of [
    ['onnx-community/whisper-small', 'onnx-community/whisper-small'],
    ['someone/custom-whisper', 'someone/custom-whisper'],
  ]) {
    const s = await sessionStart();
    await send(s, { type: 'init', modelId, sources: hubSources, dtype: 'q4' });
    const end = await waitFor(s, isEnd('init-complete'), 'init-complete');
    assert.equal(end.type, 'init-complete', JSON.stringify(end));
    const statuses = (await messages(s)).filter((x) => x.type === 'init-status').map((x) => x.status);
    assert.equal(statuses.at(-1), `正在准备加载模型: ${repository}...`);
  }
});

await step('an unreachable source fails the init with its text; the worker stays usable', async () => {
  const s = await sessionStart();
  const dead = 'http://127.0.0.1:9/';
  await send(s, { type: 'init', modelId: 'whisper-tiny', sources: [{ name: 'official', host: dead }] });
  const end = await waitFor(s, isEnd('init-complete'), 'init-error');
  assert.deepEqual(end, { type: 'init-error', error: `下载源 ${dead} 不可用，请检查网络连接。` });
  const statuses = (await messages(s)).filter((x) => x.type === 'init-status').map((x) => x.status);
  assert.ok(statuses.includes(`源 ${dead} 不可用`));
  await sendAudio(s, 'silence10', { type: 'transcribe', language: 'en', jobId: 1 });
  assert.equal((await waitFor(s, (m) => m.type === 'transcribe-error', 'error')).error, '模型未初始化');
});

await step('local folder: allowRemote false skips probing and reads only through /local', async () => {
  const s = await sessionStart();
  const before = requests.length;
  const base = `${origin}/local?path=${encodeURIComponent(path.dirname(modelDir))}`;
  await send(s, { type: 'init', modelId: path.basename(modelDir), allowRemote: false, localModelBase: base, dtype: 'fp32' });
  const end = await waitFor(s, isEnd('init-complete'), 'init-complete');
  assert.equal(end.type, 'init-complete', JSON.stringify(end));
  const statuses = (await messages(s)).filter((x) => x.type === 'init-status').map((x) => x.status);
  assert.deepEqual(statuses, [`正在准备加载模型: ${path.basename(modelDir)}...`]);
  const made = requests.slice(before).filter((r) => !r.startsWith("GET /worker/"));
  assert.ok(made.length > 0 && made.every((r) => r.startsWith('GET /local?path=')), made.join('\n'));
  // It recognises too.
  await sendAudio(s, 'silence10', { type: 'transcribe', language: 'auto', jobId: 7 });
  const done = await waitFor(s, isEnd('transcribe-complete'), 'transcribe-complete');
  assert.equal(done.type, 'transcribe-complete', JSON.stringify(done));
  assert.equal(done.text.trim(), 'quiet');
});

await step('75 s of speech: "auto" detects the scripted language, length 75 s, at most 99 % before 100 % "识别完成！"', async () => {
  const s = hubSession;
  await sendAudio(s, 'speech75', { type: 'transcribe', language: 'auto', jobId: 'a' });
  const done = await waitFor(s, isEnd('transcribe-complete'), 'transcribe-complete', 120000);
  assert.equal(done.type, 'transcribe-complete', JSON.stringify(done));
  const m = (await messages(s)).filter((x) => x.jobId === 'a');
  const progress = m.filter((x) => x.type === 'transcribe-progress');
  assert.deepEqual(progress[0], { type: 'transcribe-progress', progress: 0, message: '准备开始 (时长: 75秒)...', jobId: 'a' });
  const last = progress.at(-1);
  assert.deepEqual(last, { type: 'transcribe-progress', progress: 100, message: '识别完成！', jobId: 'a' });
  const middle = progress.slice(1, -1);
  assert.ok(middle.length >= 3, `one progress per window: ${JSON.stringify(middle)}`);
  for (const p of middle) assert.ok(p.progress <= 99 && p.message === '正在转录:', JSON.stringify(p));
  assert.equal(m.find((x) => x.type === 'transcribe-language')?.language, 'zh');
  assert.equal(done.language, 'zh');
  assert.match(done.text, /你好/);
  // The windows repeat the same words, which the library's overlap merging
  // folds into one pair; the last segment has only a start timestamp.
  assert.deepEqual(done.segments, [
    { text: '你好', start: 0, end: 2 },
    { text: '世界', start: 2, end: 2 },
  ]);
});

await step('cancel answers at once and suppresses the result; the next job gets its own result', async () => {
  const s = hubSession;
  const before = (await messages(s)).length;
  await sendAudio(s, 'speech75', { type: 'transcribe', language: 'auto', jobId: 'long' });
  await waitFor(s, (m) => m.jobId === 'long' && m.type === 'transcribe-progress', 'first progress');
  await send(s, { type: 'cancel' });
  // Generous for a loaded machine: what matters is that the long job never completes.
  const cancelled = await waitFor(s, (m) => m.type === 'cancelled', 'cancelled', 10000);
  assert.equal(cancelled.jobId, 'long');
  // A second job right away: it waits for the cancelled one to stop, then runs.
  await sendAudio(s, 'silence10', { type: 'transcribe', language: 'auto', jobId: 'short' });
  const done = await waitFor(s, (m) => m.jobId === 'short' && (m.type === 'transcribe-complete' || m.type === 'transcribe-error'), 'second result', 120000);
  assert.equal(done.type, 'transcribe-complete', JSON.stringify(done));
  assert.equal(done.jobId, 'short');
  assert.equal(done.text.trim(), 'quiet');
  assert.equal(done.language, 'en');
  await new Promise((r) => setTimeout(r, 500));
  const after = (await messages(s)).slice(before);
  assert.ok(!after.some((x) => x.jobId === 'long' && (x.type === 'transcribe-complete' || x.progress === 100)), JSON.stringify(after));
});

await step('a second transcribe while one runs is refused, the running one completes', async () => {
  const s = hubSession;
  const before = (await messages(s)).length;
  await page.evaluate((i) => window.sendAudios(i, [
    ['speech75', { type: 'transcribe', language: 'zh', jobId: 'x' }],
    ['silence10', { type: 'transcribe', language: 'en', jobId: 'y' }],
  ]), s);
  const err = await waitFor(s, (m) => m.jobId === 'y' && m.type === 'transcribe-error', 'refusal');
  assert.equal(err.error, '已有识别任务在进行');
  const done = await waitFor(s, (m) => m.jobId === 'x' && m.type === 'transcribe-complete', 'x complete', 120000);
  assert.match(done.text, /你好/);
  assert.ok(!(await messages(s)).slice(before).some((m) => m.jobId === 'y' && m.type === 'transcribe-complete'));
});

await context.close();
server.close();
fs.rmSync(tmp, { recursive: true, force: true });
const failed = results.filter((ok) => !ok).length;
console.log(`${results.length - failed} passed, ${failed} failed`);
process.exit(failed === 0 && results.length > 0 ? 0 : 1);
