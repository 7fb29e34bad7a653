// Text on the picture from the menus and the Properties panel: title clips,
// style changes, subtitle files in and out, and the installed font list.
// Edits go through timeline/text_ops.js and the project's undo stack.
import { invoke, openDialog, saveDialog, saveTextAtomically } from '../host.js';
import { t } from '../locale.js';
import { baseName, dirName } from '../project/format.js';
import { playback } from '../stores/playback.js';
import { edit, project } from '../stores/project.js';
import { selectClip } from '../stores/selection.js';
import { settings } from '../stores/settings.js';
import { showMessage } from '../stores/ui.js';
import * as ops from '../timeline/ops.js';
import * as textOps from '../timeline/text_ops.js';
import { formatSubtitles, parseSubtitles, SubtitleFileError, subtitleFormatOf, trackCues } from '../timeline/subtitle_files.js';
import { createLogger } from '../../log.js';

const log = createLogger('Editor');

export const SUBTITLE_EXTENSIONS = ['srt', 'vtt'];

/** A title at the playhead on the first picture track with room there (a new one on top when none has). */
export function addTitleAtPlayhead(text = t('title_default_text')) {
  const doc = project.doc;
  const start = playback.time;
  for (const track of doc.tracks.filter((tr) => tr.kind === 'video')) {
    const r = textOps.addTitleClip(doc, { trackUuid: track.uuid, start, text });
    if (r && edit(r, 'add title')) {
      selectClip(r.clip.uuid);
      return r.clip;
    }
  }
  const added = ops.addTrack(doc, 'video');
  const r = textOps.addTitleClip(ops.applyPatch(ops.cloneDoc(doc), added.patch), { trackUuid: added.track.uuid, start, text });
  if (!r) return null;
  edit({ patch: ops.mergeInto(added.patch, r.patch) }, 'add title');
  selectClip(r.clip.uuid);
  return r.clip;
}

/** Style fields for a track (every clip on it) or one clip's own. */
export function setTextStyle(target, uuid, fields) {
  const r = target === 'track' ? textOps.setTrackStyle(project.doc, uuid, fields) : textOps.setClipStyle(project.doc, uuid, fields);
  return edit(r, 'text style');
}

/**
 * Reads an SRT or WebVTT file chosen in a dialog into subtitle clips on
 * `trackUuid` (cues that do not fit go on new tracks under it). A damaged
 * file changes nothing and says what is wrong where.
 */
export async function importSubtitlesByDialog(trackUuid = null) {
  const { value, unavailable } = await openDialog({
    title: t('subtitle_import'),
    defaultPath: settings.workDir ?? undefined,
    filters: [{ name: t('filter_subtitles'), extensions: SUBTITLE_EXTENSIONS }],
  });
  if (unavailable) showMessage(unavailable, 'error');
  const path = Array.isArray(value) ? value[0] : value;
  if (!path) return null;
  return importSubtitleFile(path, trackUuid);
}

export async function importSubtitleFile(path, trackUuid = null) {
  let cues;
  try {
    cues = parseSubtitles(await invoke('native_read_text', { path }));
  } catch (e) {
    log.warn(`subtitle import ${path}:`, e?.message ?? e);
    const error = e instanceof SubtitleFileError ? t(`subtitle_error_${e.code}`, { line: e.line, text: e.detail }) : (e?.message ?? String(e));
    showMessage(t('subtitle_import_failed', { name: baseName(path), error }), 'error', 8000);
    return null;
  }
  const r = textOps.importCues(project.doc, cues, trackUuid);
  if (!edit(r, 'import subtitles')) return null;
  showMessage(t('subtitle_imported', { count: cues.length, name: baseName(path) }), 'success');
  return r.trackUuids;
}

/** Writes a subtitle track as SRT or WebVTT (by the chosen name) in timeline time. */
export async function exportSubtitleTrack(trackUuid, format = 'srt') {
  const cues = trackCues(project.doc, trackUuid).filter((c) => c.text.trim());
  if (!cues.length) {
    showMessage(t('subtitle_export_empty'), 'warning');
    return null;
  }
  const base = project.path ? baseName(project.path).replace(/\.[^.]*$/, '') : 'subtitles';
  const { value, unavailable } = await saveDialog({
    title: t('subtitle_export'),
    defaultPath: project.path ? `${dirName(project.path)}/${base}.${format}` : `${base}.${format}`,
    filters: [{ name: t('filter_subtitles'), extensions: [format] }],
  });
  if (unavailable) showMessage(unavailable, 'error');
  if (!value) return null;
  const path = /\.(srt|vtt)$/i.test(value) ? value : `${value}.${format}`;
  try {
    await saveTextAtomically(path, formatSubtitles(cues, subtitleFormatOf(path)));
  } catch (e) {
    showMessage(t('subtitle_export_failed', { error: e?.message ?? String(e) }), 'error', 8000);
    return null;
  }
  showMessage(t('subtitle_exported', { name: baseName(path) }), 'success');
  return path;
}

let families = null;
/** The installed font families (asked of the host once; empty when it cannot say). */
export function fontFamilies() {
  families ??= invoke('host.fonts.list').catch((e) => {
    log.warn('font list:', e?.message ?? e);
    families = null;
    return [];
  });
  return families;
}
