// The export panel's state and its calls into the host: the save dialog,
// subtitles and titles drawn as the preview draws them, export_timeline with its
// progress events, cancellation, opening the result.
import { reactive } from 'vue';
import { invoke, listen, saveDialog } from '../host.js';
import { t } from '../locale.js';
import { canvasOf, dirName } from '../project/format.js';
import { project } from '../stores/project.js';
import { showMessage } from '../stores/ui.js';
import { drawSubtitle } from '../../renderer/frame.js';
import { resolveTextStyle } from '../../renderer/text_style.js';
import { isTextClip } from '../timeline/model.js';
import { crossfadedTransitions, defaultChoices, missingMedia, optionsOf, outputName, rangeOf, snapshotOf, withExtension } from './plan.js';

export const exportState = reactive({
  open: false,
  choices: null,
  running: false,
  jobId: null,
  progress: null, // {percent, frames, total, fps, eta}
  result: null, // {path, size, frames, duration, crossfaded}
  error: '',
});

let listening = false;
function follow() {
  if (listening) return;
  listening = true;
  listen('export-progress', ({ payload }) => {
    if (!payload || payload.id !== exportState.jobId) return;
    if (payload.stage === 'frames' || payload.stage === 'done') exportState.progress = payload;
  });
}

export function openExportPanel() {
  follow();
  if (!exportState.running) {
    exportState.choices ??= defaultChoices(project.doc);
    // A range marked with I/O is what the user means to export.
    exportState.choices.range = rangeOf(project.doc, 'marked') ? 'marked' : 'all';
    exportState.result = null;
    exportState.error = '';
    exportState.progress = null;
  }
  exportState.open = true;
}

export function closeExportPanel() {
  exportState.open = false;
}

/** Saved transitions the export will draw as crossfades, named for the panel. */
export function crossfadeWarnings(doc, choices, names) {
  return crossfadedTransitions(doc, rangeOf(doc, choices.range), names);
}

// The bounding box of what a subtitle drew: [x, y, w, h], or null.
function inkBox(data, w, h) {
  let x0 = w;
  let y0 = h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (data[(y * w + x) * 4 + 3] === 0) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  return x1 < 0 ? null : [x0, y0, x1 - x0 + 1, y1 - y0 + 1];
}

// Every text in the range (subtitles when they are burned in, titles
// always) drawn on the canvas exactly as the preview draws it, cut to its
// ink and written as a PNG for the host to lay over the frames: subtitles
// above every picture, a title in its track's place.
async function textImages(doc, range, jobId, withSubtitles) {
  const [w, h] = canvasOf(doc);
  const tracks = new Map(doc.tracks.map((tr) => [tr.uuid, tr]));
  const drawn = (c) => {
    const kind = tracks.get(c.trackUuid)?.kind;
    return (kind === 'subtitle' ? withSubtitles : kind === 'video' && isTextClip(c)) && c.text && c.start < range[1] && c.start + c.duration > range[0];
  };
  const cues = doc.clips.filter(drawn);
  if (!cues.length) return [];
  const dir = await invoke('native_get_cache_path', { subDir: 'export' });
  const canvas = document.createElement('canvas');
  canvas.width = w;
  canvas.height = h;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  const crop = document.createElement('canvas');
  const out = [];
  const made = new Map();
  for (const [i, c] of cues.entries()) {
    const style = resolveTextStyle(tracks.get(c.trackUuid)?.style, c.style);
    const key = JSON.stringify([c.text, style]);
    if (made.has(key)) {
      out.push({ ...made.get(key), clip: c.uuid });
      continue;
    }
    ctx.clearRect(0, 0, w, h);
    ctx.globalAlpha = 1;
    drawSubtitle(ctx, c.text, w, h, style);
    const box = inkBox(ctx.getImageData(0, 0, w, h).data, w, h);
    if (!box) continue;
    crop.width = box[2];
    crop.height = box[3];
    const cctx = crop.getContext('2d');
    cctx.clearRect(0, 0, box[2], box[3]);
    cctx.drawImage(canvas, box[0], box[1], box[2], box[3], 0, 0, box[2], box[3]);
    const blob = await new Promise((resolve) => crop.toBlob(resolve, 'image/png'));
    const path = `${dir}/${jobId}-text-${i}.png`;
    // Read back by the export: no need to wait for the disk.
    await invoke('native_write_binary', { path, data: new Uint8Array(await blob.arrayBuffer()), scratch: true });
    const image = { path, x: box[0], y: box[1], width: box[2], height: box[3] };
    made.set(key, image);
    out.push({ ...image, clip: c.uuid });
  }
  return out;
}

/**
 * Asks where to write, then runs the export. `allowMissing`: black and
 * silence in place of missing sources.
 */
export async function startExport({ allowMissing = false } = {}) {
  if (exportState.running) return;
  const doc = project.doc;
  const choices = exportState.choices;
  const range = rangeOf(doc, choices.range);
  if (!range) {
    exportState.error = t('export_nothing');
    return;
  }
  const missing = missingMedia(doc);
  if (missing.length && !allowMissing) {
    exportState.error = t('export_missing', { names: missing.map((m) => m.label ?? m.file.raw).join(', ') });
    return;
  }
  const ext = choices.format;
  const { value, unavailable } = await saveDialog({
    title: t('export_title'),
    defaultPath: project.path ? `${dirName(project.path)}/${outputName(project.path, ext)}` : outputName(null, ext),
    filters: [{ name: t(`export_format_${ext}`), extensions: [ext] }],
  });
  if (unavailable) {
    exportState.error = unavailable;
    return;
  }
  if (!value) return;
  const output = withExtension(value, ext);
  const jobId = `export-${Date.now().toString(36)}`;
  Object.assign(exportState, { running: true, jobId, error: '', result: null, progress: { percent: 0, frames: 0, total: 0, fps: 0, eta: null } });
  try {
    const options = optionsOf(doc, choices, output);
    if (allowMissing) options.allowMissing = true;
    const images = await textImages(doc, range, jobId, choices.subtitles === 'burn');
    if (images.length) options.subtitleImages = images;
    exportState.result = await invoke('export_timeline', { project: snapshotOf(doc), options, jobId });
    showMessage(t('export_done_message'), 'success');
  } catch (e) {
    const text = String(e?.message ?? e);
    exportState.error = text === '已取消' ? t('export_cancelled') : text;
  } finally {
    exportState.running = false;
  }
}

export async function cancelExport() {
  if (!exportState.running || !exportState.jobId) return;
  await invoke('cancel_export_job', { id: exportState.jobId }).catch(() => {});
}

export async function openResult() {
  try {
    await invoke('open_exported_file', { path: exportState.result.path });
  } catch (e) {
    showMessage(String(e?.message ?? e), 'error');
  }
}

export async function showResultInFolder() {
  try {
    await invoke('native_show_in_explorer', { path: exportState.result.path });
  } catch (e) {
    showMessage(String(e?.message ?? e), 'error');
  }
}
