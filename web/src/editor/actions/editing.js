// The Edit menu's clipboard and selection edits, markers, the in and out
// points, and what the track headers do. Each edit goes through the pure
// operations (timeline/edit_ops.js, marker_ops.js, track_ops.js) and the
// project's undo stack.
import { t } from '../locale.js';
import { playback } from '../stores/playback.js';
import { edit, project } from '../stores/project.js';
import { selectClip, selectClips, selectedClipList, selectedMarkerUuid, selectedTrackUuid, selectMarker, selectTrack } from '../stores/selection.js';
import { showDialog, showMessage } from '../stores/ui.js';
import * as ops from '../timeline/ops.js';
import * as editOps from '../timeline/edit_ops.js';
import * as markerOps from '../timeline/marker_ops.js';
import * as trackOps from '../timeline/track_ops.js';
import { trackTitle } from '../track_title.js';

// The page's clipboard: copies of clips, kept until the next copy or cut.
let clipboard = null;

export function hasClipboard() {
  return !!clipboard;
}

function selection() {
  const list = selectedClipList();
  if (!list.length) showMessage(t('nothing_selected'), 'warning');
  return list;
}

export function copySelection() {
  const list = selection();
  if (!list.length) return false;
  clipboard = editOps.copyClips(project.doc, list);
  showMessage(t('edit_copied', { count: clipboard.clips.length }));
  return true;
}

export function cutSelection() {
  const list = selection();
  if (!list.length) return false;
  const r = editOps.cutClips(project.doc, list);
  if (!r || !edit(r, 'cut')) return false;
  clipboard = r.clipboard;
  selectClip(null);
  return true;
}

/** Paste at the playhead; the pasted clips become the selection. */
export function paste() {
  if (!clipboard) {
    showMessage(t('edit_clipboard_empty'), 'warning');
    return false;
  }
  const r = editOps.pasteClips(project.doc, clipboard, playback.time);
  if (!r || !edit(r, 'paste')) return false;
  selectClips(r.clips.map((c) => c.uuid));
  return true;
}

export function duplicateSelection() {
  const list = selection();
  if (!list.length) return false;
  const r = editOps.duplicateClips(project.doc, list);
  if (!r || !edit(r, 'duplicate')) return false;
  selectClips(r.clips.map((c) => c.uuid));
  return true;
}

export function rippleDeleteSelection() {
  const list = selection();
  if (!list.length) return false;
  const ok = edit(editOps.rippleDelete(project.doc, list), 'ripple delete');
  if (ok) selectClip(null);
  return ok;
}

/** Selects every clip of the selected track (the selected clip's track). */
export function selectAllOnTrack(trackUuid = selectedTrackUuid.value) {
  const track = ops.findTrack(project.doc, trackUuid);
  if (!track) {
    showMessage(t('select_track_first'), 'warning');
    return false;
  }
  const uuids = editOps.clipsOfTrack(project.doc, track.uuid);
  selectClips(uuids);
  selectedTrackUuid.value = track.uuid;
  return uuids.length > 0;
}

// ------------------------------------------------------------------ markers

/** M: a marker at the playhead, named "Marker N" until renamed. */
export function addMarkerAtPlayhead() {
  return addMarkerAt(playback.time);
}

export function addMarkerAt(time) {
  const r = markerOps.addMarker(project.doc, time, (n) => t('marker_default_name', { n }));
  if (!r) {
    showMessage(t('marker_exists'), 'warning');
    return false;
  }
  edit(r, 'add marker');
  selectMarker(r.marker.uuid);
  return true;
}

export async function renameMarkerByDialog(uuid) {
  const marker = markerOps.findMarker(project.doc, uuid);
  if (!marker) return false;
  const name = await showDialog({ title: t('marker_rename'), input: { value: marker.name, placeholder: t('marker_name') } });
  if (typeof name !== 'string') return false;
  return edit(markerOps.renameMarker(project.doc, uuid, name), 'rename marker');
}

export function removeMarker(uuid) {
  const ok = edit(markerOps.removeMarker(project.doc, uuid), 'remove marker');
  if (ok && selectedMarkerUuid.value === uuid) selectMarker(null);
  return ok;
}

export function moveMarker(uuid, time) {
  return edit(markerOps.moveMarker(project.doc, uuid, time), 'move marker');
}

// ------------------------------------------------------------ in and out

/** I / O: the export range starts or ends at the playhead (undoable). */
export function markIn() {
  return edit(markerOps.setInPoint(project.doc, playback.time), 'mark in');
}

export function markOut() {
  return edit(markerOps.setOutPoint(project.doc, playback.time), 'mark out');
}

export function clearMarks() {
  return edit(markerOps.clearInOut(project.doc), 'clear in/out');
}

// ------------------------------------------------------------------ tracks

export async function renameTrackByDialog(uuid) {
  const track = ops.findTrack(project.doc, uuid);
  if (!track) return false;
  const name = await showDialog({ title: t('track_rename'), input: { value: trackTitle(project.doc, uuid), placeholder: t('track_name') } });
  if (typeof name !== 'string') return false;
  return renameTrack(uuid, name);
}

export function renameTrack(uuid, name) {
  const track = ops.findTrack(project.doc, uuid);
  // Typing the shown default ("Video 2") back keeps the track numbered.
  const clean = track && !track.name && name.trim() === trackTitle(project.doc, uuid) ? '' : name;
  return edit(trackOps.renameTrack(project.doc, uuid, clean), 'rename track');
}

export function toggleTrackHidden(uuid) {
  const track = ops.findTrack(project.doc, uuid);
  return !!track && edit(trackOps.setTrackHidden(project.doc, uuid, !track.hidden), track.hidden ? 'show track' : 'hide track');
}

export function toggleTrackLocked(uuid) {
  const track = ops.findTrack(project.doc, uuid);
  return !!track && edit(trackOps.setTrackLocked(project.doc, uuid, !track.locked), track.locked ? 'unlock track' : 'lock track');
}

export function deleteTrack(uuid) {
  const ok = edit(ops.removeTrack(project.doc, uuid), 'delete track');
  if (ok && selectedTrackUuid.value === uuid) selectTrack(null);
  return ok;
}

/** Why clips of this track cannot be changed (it is locked), or null; shown when `tell`. */
export function trackRefusal(trackUuid, tell = true) {
  if (!ops.findTrack(project.doc, trackUuid)?.locked) return null;
  const reason = t('track_locked_refused', { name: trackTitle(project.doc, trackUuid) });
  if (tell) showMessage(reason, 'warning');
  return reason;
}
