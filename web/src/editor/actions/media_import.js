// Bringing files into the media bin: FFmpeg describes each file, a
// thumbnail is made for pictures, and sound (audio, video with sound) gets
// waveform peaks. Thumbnails and peaks live in the host's dated cache and
// are made again when missing.
import { convertFileSrc, extractAudio, invoke, openDialog, runFfmpeg } from '../host.js';
import { parseProbe } from '../media/probe.js';
import { baseName } from '../project/format.js';
import { changeDocument, project } from '../stores/project.js';
import { settings } from '../stores/settings.js';
import { showMessage } from '../stores/ui.js';
import { t } from '../locale.js';
import { newUuid } from '../timeline/model.js';
import { createLogger } from '../../log.js';

const log = createLogger('Editor');

export const MEDIA_EXTENSIONS = ['mp4', 'mov', 'mkv', 'webm', 'avi', 'm4v', 'mp3', 'wav', 'flac', 'ogg', 'opus', 'm4a', 'aac', 'png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp'];

/** Describes one file with FFmpeg; answers a media record or throws a readable error. */
export async function describeFile(path) {
  const { text } = await runFfmpeg(['-hide_banner', '-i', path]);
  const info = parseProbe(text);
  if (!info) {
    const reason = text.split('\n').map((l) => l.trim()).filter(Boolean).pop() ?? '';
    throw new Error(`${baseName(path)}: ${reason}`);
  }
  let size = -1;
  try {
    size = await invoke('native_get_file_size', { path });
  } catch {
    // size stays unknown
  }
  const media = { uuid: newUuid(), label: baseName(path), type: info.type, file: { raw: path, assetURL: convertFileSrc(path) }, size };
  if (info.duration != null) media.duration = info.duration;
  if (info.width) media.width = info.width;
  if (info.height) media.height = info.height;
  if (info.type === 'video') media.hasAudio = info.hasAudio;
  return media;
}

async function makeThumbnail(media) {
  const dir = await invoke('native_get_cache_path', { subDir: 'images' });
  const { hash_id: id } = await invoke('native_get_file_hash', { path: media.file.raw });
  const out = `${dir.replace(/\/$/, '')}/${id}.thumb.jpg`;
  if (!(await invoke('native_exists', { path: out }))) {
    const at = media.type === 'video' ? String(Math.min(1, (media.duration ?? 0) / 3).toFixed(2)) : '0';
    const r = await runFfmpeg(['-hide_banner', '-v', 'error', '-y', '-ss', at, '-i', media.file.raw, '-frames:v', '1', '-vf', 'scale=160:-2', out]);
    if (!r.ok) throw new Error(r.text);
  }
  return convertFileSrc(out);
}

/** Peaks reduced to `buckets` values in [0, 1] for drawing. */
export function reducePeaks(data, buckets = 400) {
  if (!Array.isArray(data) || !data.length) return [];
  const per = Math.max(1, Math.ceil(data.length / buckets));
  const out = [];
  for (let i = 0; i < data.length; i += per) {
    let m = 0;
    for (let j = i; j < Math.min(i + per, data.length); j++) m = Math.max(m, Math.abs(data[j]));
    out.push(Math.min(1, m));
  }
  return out;
}

async function makePeaks(media) {
  const { peaks } = await extractAudio(media.file.raw, settings.workDir ?? '');
  return reducePeaks(peaks.data);
}

// Audio, and video with a sound track: waveforms on their clips.
function carriesSound(media) {
  return media.type === 'audio' || (media.type === 'video' && media.hasAudio !== false);
}

/** Whether the bin and the timeline still lack a thumbnail or peaks the record should have. */
export function needsDecoration(media) {
  if (media.missing) return false;
  return ((media.type === 'video' || media.type === 'image') && !media.thumb) || (carriesSound(media) && !media.peaks);
}

/** Fills in what the bin shows for a media record; failures only leave it out. */
export async function decorate(media) {
  const jobs = [];
  if (media.type === 'video' || media.type === 'image') {
    jobs.push(makeThumbnail(media).then((thumb) => changeDocument(() => (media.thumb = thumb), { persistent: false })));
  }
  if (carriesSound(media)) {
    jobs.push(makePeaks(media).then((peaks) => changeDocument(() => (media.peaks = peaks), { persistent: false })));
  }
  const results = await Promise.allSettled(jobs);
  for (const r of results) if (r.status === 'rejected') log.warn(`${media.label}:`, r.reason);
}

/** Imports files into the bin; answers the new media records (existing paths are not added twice). */
export async function importPaths(paths) {
  const added = [];
  for (const path of paths) {
    const known = project.doc.media.find((m) => m.file.raw === path);
    if (known) {
      added.push(known);
      continue;
    }
    try {
      const media = await describeFile(path);
      changeDocument((doc) => doc.media.push(media));
      added.push(media);
      decorate(media);
    } catch (e) {
      showMessage(`${t('import_failed')}: ${e.message ?? e}`, 'error', 6000);
    }
  }
  return added;
}

export async function importByDialog() {
  const { value, unavailable } = await openDialog({
    title: t('project_import'),
    multiple: true,
    defaultPath: settings.workDir ?? undefined,
    filters: [{ name: t('filter_media'), extensions: MEDIA_EXTENSIONS }],
  });
  if (unavailable) showMessage(unavailable, 'error');
  if (!value) return [];
  return importPaths(Array.isArray(value) ? value : [value]);
}
