// The panel's side of the recognition worker: one worker for the page (a
// loaded model survives closing and reopening the panel, and every panel
// sees the same model state), requests with job ids, answers routed to the
// request that asked.
import { reactive } from 'vue';

const WORKER_FILE = 'asr-worker.js';

let worker = null;
let nextJob = 1;
const listeners = new Set();

function ensureWorker() {
  if (worker) return worker;
  // Beside the entry module (a name in a variable, so the bundler leaves it alone).
  worker = new Worker(new URL(WORKER_FILE, import.meta.url), { type: 'module', name: 'plugin-whisper-asr' });
  worker.addEventListener('message', (e) => {
    for (const fn of [...listeners]) fn(e.data ?? {});
  });
  worker.addEventListener('error', (e) => {
    for (const fn of [...listeners]) fn({ type: 'worker-error', error: e.message || '识别线程无法启动' });
  });
  return worker;
}

function listen(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

/**
 * Loads a model. `options`: {modelId, dtype, allowRemote, localModelBase}.
 * `onStatus(text)` and `onProgress(percent)` follow the loading.
 */
export function loadModel(options, { onStatus, onProgress } = {}) {
  const w = ensureWorker();
  return new Promise((resolve, reject) => {
    const stop = listen((m) => {
      if (m.type === 'init-status') onStatus?.(m.status);
      else if (m.type === 'init-progress') onProgress?.(m.progress);
      else if (m.type === 'init-complete') {
        stop();
        resolve();
      } else if (m.type === 'init-error' || m.type === 'worker-error') {
        stop();
        reject(new Error(m.error || 'Failed to load model'));
      }
    });
    w.postMessage({ type: 'init', ...options });
  });
}

/**
 * What the worker has loaded, for every panel: `loadedKey` names it; a
 * failed load leaves its text in `error` and its key in `errorKey`.
 */
export const modelState = reactive({ loadedKey: '', loading: false, status: '', progress: null, error: '', errorKey: '' });
let loading = null;

/**
 * Loads the model named `key` unless it is the one loaded; one load at a
 * time (a second caller waits for the first, then loads its own if it
 * differs). Rejects with the worker's error, which stays in `modelState`.
 */
export async function ensureModel(key, options) {
  while (loading) await loading.catch(() => {});
  if (modelState.loadedKey === key) return;
  Object.assign(modelState, { loading: true, status: '', progress: null, error: '', errorKey: '' });
  loading = loadModel(options, {
    onStatus: (text) => (modelState.status = String(text)),
    onProgress: (p) => (modelState.progress = p),
  });
  try {
    await loading;
    Object.assign(modelState, { loadedKey: key, status: '' });
  } catch (e) {
    Object.assign(modelState, { loadedKey: '', error: String(e?.message ?? e), errorKey: key });
    throw e;
  } finally {
    modelState.loading = false;
    loading = null;
  }
}

/**
 * Recognises `audio` (16 kHz mono Float32Array, handed over to the worker).
 * Answers {job, done}: `done` resolves with {text, segments, language}, or
 * with null when the job was cancelled. Answers of other jobs are ignored.
 */
export function transcribe(audio, language, { onProgress, onLanguage } = {}) {
  const w = ensureWorker();
  const job = nextJob++;
  let settle;
  const done = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  const stop = listen((m) => {
    if (m.type === 'worker-error') {
      stop();
      settle.reject(new Error(m.error));
      return;
    }
    if (m.jobId !== job) return;
    if (m.type === 'transcribe-progress') onProgress?.(m.progress, m.message);
    else if (m.type === 'transcribe-language') onLanguage?.(m.language);
    else if (m.type === 'transcribe-complete') {
      stop();
      settle.resolve({ text: m.text, segments: m.segments ?? [], language: m.language });
    } else if (m.type === 'transcribe-error') {
      stop();
      settle.reject(new Error(m.error || '转录过程中发生未知错误'));
    } else if (m.type === 'cancelled') {
      stop();
      settle.resolve(null);
    }
  });
  w.postMessage({ type: 'transcribe', audio, language, jobId: job }, [audio.buffer]);
  return { job, done };
}

/** Cancels the running recognition; its `done` resolves with null. */
export function cancel() {
  worker?.postMessage({ type: 'cancel' });
}
