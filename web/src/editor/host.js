// The editor's calls into the host: commands, the settings store and the
// file dialogs (native with a desktop; without one, `--serve` in a plain
// browser, the host asks the page's own chooser). Message dialogs exist only
// with a desktop; callers fall back to the page's own.
import { convertFileSrc, invoke, isHostGone, listen, onHostGone } from '../bridge.js';
import { createLogger } from '../log.js';

const log = createLogger('Editor');

export { convertFileSrc, invoke, isHostGone, listen, onHostGone };

export const STORE = 'editor.json';

export async function storeGet(key, fallback = null) {
  try {
    const v = await invoke('host.store.get', { store: STORE, key });
    return v ?? fallback;
  } catch (e) {
    log.error(`store ${key}:`, e);
    return fallback;
  }
}

export async function storeSet(key, value) {
  try {
    await invoke('host.store.set', { store: STORE, key, value });
  } catch (e) {
    log.error(`store ${key}:`, e);
  }
}

export async function storeDelete(key) {
  try {
    await invoke('host.store.delete', { store: STORE, key });
  } catch (e) {
    log.error(`store ${key}:`, e);
  }
}

/** Native open dialog; answers null (cancelled or no desktop), a path or a list. `unavailable` is set when there is no dialog. */
export async function openDialog(options) {
  try {
    return { value: await invoke('host.dialog.open', options) };
  } catch (e) {
    return { value: null, unavailable: String(e) };
  }
}

export async function saveDialog(options) {
  try {
    return { value: await invoke('host.dialog.save', options) };
  } catch (e) {
    return { value: null, unavailable: String(e) };
  }
}

/** Writes a text file so that a crash leaves either the old or the new file, never half of one. */
export async function saveTextAtomically(path, content) {
  const temp = `${path}.tmp-${Date.now().toString(36)}`;
  await invoke('native_save_text', { path: temp, content });
  try {
    await invoke('native_move_file', { src: temp, dst: path });
  } catch (e) {
    await invoke('native_remove', { path: temp }).catch(() => {});
    throw e;
  }
}

export async function exists(path) {
  try {
    return await invoke('native_exists', { path });
  } catch {
    return false;
  }
}

const extractions = new Map(); // "<cacheDir>\n<path>" -> promise

/**
 * Extracts a media file's sound into the cache and reads its waveform back:
 * {wavPath, peakPath, peaks} with `peaks` the peak file's record ({data: [...]}).
 * One extraction per file and cache folder; a failed one is tried again next
 * time, and `fresh` extracts again (the cached WAV was pruned meanwhile).
 */
export function extractAudio(path, cacheDir = '', { fresh = false } = {}) {
  const key = `${cacheDir}\n${path}`;
  if (fresh || !extractions.has(key)) {
    const job = (async () => {
      const r = await invoke('native_extract_audio', { videoPath: path, cacheDir });
      const peaks = JSON.parse(await invoke('native_read_text', { path: r.peak_path }));
      return { wavPath: r.wav_path, peakPath: r.peak_path, peaks };
    })();
    job.catch(() => extractions.delete(key));
    extractions.set(key, job);
  }
  return extractions.get(key);
}

/** Runs FFmpeg; answers {ok, text} with its output or its error text (FFmpeg describes inputs on its error stream). */
export async function runFfmpeg(args) {
  try {
    return { ok: true, text: await invoke('run_ffmpeg_command', { args }) };
  } catch (e) {
    return { ok: false, text: String(e) };
  }
}
