// One recognition run over a clip's used range: the model is made ready, the
// sound extracted and cut to 16 kHz mono, then recognised in the worker with
// progress. A run whose number is no longer the current one (cancelled, or
// the clip changed) drops whatever it gets.
import { reactive } from 'vue';
import { loadRangeMono16k } from './audio.js';
import { cancel as cancelRecognition, transcribe } from './recognizer.js';

/**
 * deps: {ensureModel(), modelReady() -> bool, language() -> code,
 *        extractAudio(path) -> {wavPath}, audioGone(path), fileUrl(path), onAudio(),
 *        onResult(result, duration)}
 */
export function createRecognitionRun(deps) {
  const run = reactive({ phase: 'idle', progress: 0, message: '', error: '', language: '' });
  let current = 0;

  async function start(path, from, duration) {
    const runId = ++current;
    Object.assign(run, { phase: 'audio', progress: 0, message: deps.modelReady() ? '正在提取音频...' : '正在加载模型...', error: '', language: '' });
    try {
      try {
        await deps.ensureModel();
      } catch {
        // The model area shows why; the status line does not say it again.
        if (runId === current) Object.assign(run, { phase: 'idle', progress: 0, message: '', error: '' });
        return;
      }
      if (runId !== current) return;
      run.message = '正在提取音频...';
      const extracted = await deps.extractAudio(path);
      deps.onAudio();
      let samples;
      try {
        samples = await loadRangeMono16k(deps.fileUrl(extracted.wavPath), from, duration, () => runId !== current);
      } catch (e) {
        // The cached WAV may be gone (the dated cache was pruned): extract again next time.
        deps.audioGone(path);
        throw e;
      }
      if (runId !== current || !samples) return;
      run.phase = 'running';
      const job = transcribe(samples, deps.language(), {
        onProgress: (p, message) => {
          if (runId !== current) return;
          run.progress = p;
          run.message = String(message ?? '');
        },
        onLanguage: (code) => {
          if (runId === current) run.language = String(code);
        },
      });
      const result = await job.done;
      if (runId !== current) return;
      if (!result) {
        Object.assign(run, { phase: 'cancelled', message: '已取消' });
        return;
      }
      run.language = result.language ? String(result.language) : run.language;
      deps.onResult(result, duration);
      Object.assign(run, { phase: 'done', progress: 100 });
    } catch (e) {
      if (runId !== current) return;
      Object.assign(run, { phase: 'error', error: String(e?.message ?? e) });
    }
  }

  function cancel() {
    if (run.phase === 'running') cancelRecognition();
    // A run still fetching its audio just drops what it gets.
    current++;
    Object.assign(run, { phase: 'cancelled', message: '已取消', progress: 0 });
  }

  /** Another clip: a run for the previous one must not land on this one. */
  function reset() {
    if (run.phase === 'running') cancelRecognition();
    current++;
    Object.assign(run, { phase: 'idle', progress: 0, message: '', error: '', language: '' });
  }

  return { run, start, cancel, reset };
}
