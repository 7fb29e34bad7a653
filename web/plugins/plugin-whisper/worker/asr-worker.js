// Speech recognition worker: loads a Whisper model (from the model hub or
// from a folder the user picked, served by the host) and turns 16 kHz mono
// samples into timed subtitle segments.
//
// Panel -> worker: ping; init {modelId, allowRemote, dtype?, sources?,
// localModelBase?}; transcribe {audio, language ("auto" detects), jobId?};
// cancel. Worker -> panel: pong; init-status/-progress/-complete/-error;
// transcribe-progress/-language/-complete/-error (each with the request's
// jobId, so the panel can drop answers of an earlier job); cancelled.
// Every failure is answered as a message, never thrown.
import { env, pipeline, StoppingCriteria } from '@huggingface/transformers';
import { detectLanguage } from './detect-language.js';
import { planWindows } from './chunks.js';
import { MODELS } from '../models.js';

const CHUNK_LENGTH_S = 30;
const STRIDE_LENGTH_S = 5;
const DEFAULT_DTYPE = 'q4';
const DEVICE = 'auto';
const SAMPLE_RATE = 16000;
const HOP_LENGTH = 160;
const PROBE_TIMEOUT_MS = 5000;

let sources = [{ name: 'official', host: 'huggingface.co' }];
let currentHost = sources[0].host;

// The library is bundled beside this file, and so are ONNX Runtime's
// web-assembly files: nothing but model files comes from the network.
const ortBase = new URL(/* @vite-ignore */ './ort/', import.meta.url).href;
env.backends.onnx.wasm.wasmPaths = {
  mjs: `${ortBase}ort-wasm-simd-threaded.asyncify.mjs`,
  wasm: `${ortBase}ort-wasm-simd-threaded.asyncify.wasm`,
};
env.useBrowserCache = true;
env.allowRemoteModels = true;
env.allowLocalModels = false;

const state = {
  asr: null, // { pipe, repository }
  loading: null, // promise of the load in progress
  lastProgress: -1,
  files: new Map(),
  sourceChosen: false,
  job: null, // the latest recognition request: { id, cancelled, done }
  running: null, // the recognition whose model runs are under way
};

const post = (msg) => self.postMessage(msg);
const errorText = (e, fallback) => (e && (e.message || (typeof e === 'string' ? e : ''))) || fallback;

function hostUrl(host) {
  return /^https?:\/\//.test(host) ? host.replace(/\/?$/, '/') : `https://${host}/`;
}

async function probe(host) {
  post({ type: 'init-status', status: `正在探测源连通性: ${host}...` });
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  const started = performance.now();
  try {
    await fetch(hostUrl(host), { method: 'HEAD', mode: 'no-cors', cache: 'no-store', signal: controller.signal });
    const latency = Math.round(performance.now() - started);
    post({ type: 'init-status', status: `源 ${host} 探测完成, 延迟: ${latency}ms` });
    return { host, latency };
  } catch {
    post({ type: 'init-status', status: `源 ${host} 不可用` });
    return null;
  } finally {
    clearTimeout(timer);
  }
}

async function chooseSource() {
  post({ type: 'init-status', status: '🛰️ 正在检测最佳下载源...' });
  const answered = (await Promise.all(sources.map((s) => probe(s.host)))).filter(Boolean);
  if (!answered.length) throw new Error(`下载源 ${currentHost} 不可用，请检查网络连接。`);
  answered.sort((a, b) => a.latency - b.latency);
  const best = answered[0];
  currentHost = best.host;
  env.remoteHost = hostUrl(best.host);
  post({ type: 'init-status', status: `🚀 已选定最佳源: ${best.host} (延迟: ${best.latency}ms)` });
  state.sourceChosen = true;
}

function onDownload(event) {
  if (!event || !event.file) return;
  if (event.status === 'progress' && event.total) {
    state.files.set(event.file, { loaded: event.loaded, total: event.total });
  } else if (event.status === 'done') {
    const f = state.files.get(event.file);
    if (f) f.loaded = f.total;
  }
  let loaded = 0;
  let total = 0;
  for (const f of state.files.values()) {
    loaded += f.loaded;
    total += f.total;
  }
  if (total === 0) return;
  const percent = Math.floor((loaded / total) * 100);
  if (percent !== state.lastProgress) {
    state.lastProgress = percent;
    post({ type: 'init-progress', progress: percent });
  }
}

function localBase(address) {
  const url = new URL(address, self.location.href);
  if (url.origin !== self.location.origin) throw new Error('本地模型只能由本程序提供');
  return url.pathname + url.search;
}

/** The address of folder `name` inside the folder served at `base` (/local?path=<parent>). */
export function localFolderAddress(base, name) {
  const parent = new URLSearchParams(base.slice(base.indexOf('?') + 1)).get('path') ?? '';
  const folder = `${parent.replace(/[\\/]+$/, '')}/${name}`;
  return `${base.slice(0, base.indexOf('?'))}?path=${encodeURIComponent(folder)}`;
}

export function resolveRepository(modelId) {
  const entry = MODELS.find((m) => m.id === modelId || m.huggingFaceId === modelId);
  return entry ? entry.huggingFaceId : modelId;
}

async function init(msg) {
  // One load at a time: a second "init" waits for the first to settle.
  while (state.loading) await state.loading.catch(() => {});
  const run = (async () => {
    state.lastProgress = -1;
    state.files = new Map();
    const allowRemote = msg.allowRemote !== false;
    // A local folder is the only local source: the host serves it at
    // /local?path=<parent folder>, the folder's name is the model name. The
    // folder's address is given to the library whole (the parent's address
    // with the name encoded once), so a name the model hub would not take
    // ("whisper small", "模型") loads as well. It is kept origin-relative:
    // the library treats full URLs as remote.
    const local = msg.localModelBase ? localBase(String(msg.localModelBase)) : '';
    env.allowRemoteModels = allowRemote && !local;
    env.allowLocalModels = Boolean(local);
    if (msg.sources && Array.isArray(msg.sources) && msg.sources.length) {
      sources = msg.sources.map((s) => ({ name: String(s.name), host: String(s.host) }));
      currentHost = sources[0].host;
      state.sourceChosen = false;
    }
    if (env.allowRemoteModels && !state.sourceChosen) await chooseSource();
    const repository = local ? localFolderAddress(local, String(msg.modelId)) : resolveRepository(msg.modelId);
    post({ type: 'init-status', status: `正在准备加载模型: ${local ? String(msg.modelId) : repository}...` });
    const pipe = await pipeline('automatic-speech-recognition', repository, {
      dtype: msg.dtype || DEFAULT_DTYPE,
      device: DEVICE,
      progress_callback: onDownload,
    });
    gateSessions(pipe);
    const previous = state.asr;
    state.asr = { pipe, repository };
    if (previous && !state.job) await previous.pipe.dispose().catch(() => {});
    else if (previous) state.retired = previous.pipe;
    post({ type: 'init-complete' });
  })();
  state.loading = run;
  try {
    await run;
  } catch (e) {
    post({ type: 'init-error', error: errorText(e, 'Failed to load model') });
  } finally {
    if (state.loading === run) state.loading = null;
  }
}

// Yields to the worker's event queue (a macrotask), so that a "cancel" sent
// meanwhile is handled: model runs otherwise chain on microtasks only and
// the worker would not see the message before the whole job is done.
function yieldToEvents() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Every model run of a recognition first lets pending messages in. (It must
// not fail: the library chains all runs, one failure would fail the rest.)
function gateSessions(pipe) {
  for (const session of Object.values(pipe.model.sessions ?? {})) {
    const run = session.run.bind(session);
    session.run = async (...args) => {
      if (state.running) await yieldToEvents();
      return run(...args);
    };
  }
}

// Ends a window's decoding at the next token once its job is cancelled.
class StopWhenCancelled extends StoppingCriteria {
  constructor(job) {
    super();
    this.job = job;
  }

  _call(inputIds) {
    return new Array(inputIds.length).fill(this.job.cancelled);
  }
}

async function transcribe(msg) {
  const jobId = msg.jobId ?? null;
  if (!state.asr) {
    post({ type: 'transcribe-error', error: '模型未初始化', jobId });
    return;
  }
  // One recognition at a time: a cancelled one is waited for (it stops at
  // its next window), a running one makes the new request fail.
  if (state.job && !state.job.cancelled) {
    post({ type: 'transcribe-error', error: '已有识别任务在进行', jobId });
    return;
  }
  const job = { id: jobId, cancelled: false, done: null };
  const previousJob = state.job;
  state.job = job;
  let finish;
  job.done = new Promise((resolve) => (finish = resolve));
  if (previousJob) await previousJob.done;
  state.running = job;
  const { pipe } = state.asr;
  const audio = msg.audio instanceof Float32Array ? msg.audio : new Float32Array(msg.audio || []);
  const duration = audio.length / SAMPLE_RATE;
  post({ type: 'transcribe-progress', progress: 0, message: `准备开始 (时长: ${Math.round(duration)}秒)...`, jobId });
  try {
    let language = msg.language && msg.language !== 'auto' ? msg.language : null;
    if (!language) {
      language = await detectLanguage(pipe, audio);
      if (job.cancelled) return;
      post({ type: 'transcribe-language', language, jobId });
    }
    let covered = 0;
    let progress = 0;
    const windows = planWindows(audio.length, SAMPLE_RATE, CHUNK_LENGTH_S, STRIDE_LENGTH_S);
    const chunks = [];
    for (const w of windows) {
      // Stop between windows once cancelled.
      await yieldToEvents();
      if (job.cancelled) return;
      const chunkStart = w.from;
      const { input_features } = await pipe.processor(audio.subarray(w.offset, w.end));
      const tokens = await pipe.model.generate({
        inputs: input_features,
        language,
        task: 'transcribe',
        return_timestamps: true,
        num_frames: Math.floor(w.stride[0] / HOP_LENGTH),
        stopping_criteria: [new StopWhenCancelled(job)],
      });
      if (job.cancelled) return;
      chunks.push({ tokens: tokens[0].tolist(), stride: w.stride.map((x) => x / SAMPLE_RATE), is_last: w.isLast });
      const chunkEnd = w.to;
      if (chunkEnd > 0) {
        covered += chunkEnd - chunkStart;
        progress = Math.min(99, Math.floor((covered / duration) * 100));
      }
      post({ type: 'transcribe-progress', progress, message: '正在转录:', jobId });
    }
    const timePrecision = pipe.processor.feature_extractor.config.chunk_length / pipe.model.config.max_source_positions;
    const [text, optional] = pipe.tokenizer._decode_asr(chunks, {
      time_precision: timePrecision,
      return_timestamps: true,
      force_full_sequences: false,
    });
    const result = { text, ...optional };
    if (job.cancelled) return;
    const output = Array.isArray(result) ? result[0] : result;
    const segments = [];
    for (const chunk of output.chunks || []) {
      const ts = chunk.timestamp;
      if (!Array.isArray(ts) || ts.length < 2) continue;
      const start = ts[0] ?? 0;
      const end = ts[1] ?? ts[0] ?? 0;
      segments.push({ text: chunk.text, start, end });
    }
    post({ type: 'transcribe-progress', progress: 100, message: '识别完成！', jobId });
    post({ type: 'transcribe-complete', text: output.text, segments, language, jobId });
  } catch (e) {
    if (!job.cancelled) post({ type: 'transcribe-error', error: errorText(e, '转录过程中发生未知错误'), jobId });
  } finally {
    if (state.job === job) state.job = null;
    if (state.running === job) state.running = null;
    finish();
    if (state.retired) {
      const old = state.retired;
      state.retired = null;
      old.dispose().catch(() => {});
    }
  }
}

self.addEventListener('message', (event) => {
  const msg = event.data || {};
  switch (msg.type) {
    case 'ping':
      post({ type: 'pong' });
      break;
    case 'init':
      init(msg);
      break;
    case 'transcribe':
      transcribe(msg);
      break;
    case 'cancel':
      // Answered at once; the job stops before its next window and posts nothing more.
      if (state.job) state.job.cancelled = true;
      post({ type: 'cancelled', jobId: state.job ? state.job.id : null });
      break;
    default:
      break;
  }
});
