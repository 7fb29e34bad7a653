// The timeline's view (zoom, scroll) and the edits the menu, the keyboard
// and the timeline itself call. Every edit goes through ops.js and the
// project's undo stack.
import { reactive } from 'vue';
import { t } from '../locale.js';
import { playback } from '../stores/playback.js';
import { changeDocument, edit, project } from '../stores/project.js';
import { selectClip, selectedClipUuid, selectedTrackUuid, selectedTransitionUuid } from '../stores/selection.js';
import { showMessage } from '../stores/ui.js';
import * as ops from '../timeline/ops.js';
import { removeLinked, splitLinked } from '../timeline/sound_ops.js';

// Pixels per second. At the least zoom a day of timeline fits in ~430 px.
export const MIN_ZOOM = 0.005;
export const MAX_ZOOM = 1200;
export const SNAP_PIXELS = 8;

// `scrollTo`: a scroll position (px) the timeline is asked to take, then null.
export const view = reactive({ zoom: 60, scrollLeft: 0, width: 800, scrollTo: null });

export function setZoom(zoom) {
  view.zoom = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, zoom));
}

export function zoomIn() {
  setZoom(view.zoom * 1.25);
}

export function zoomOut() {
  setZoom(view.zoom / 1.25);
}

/** The zoom at which `duration` seconds fill `width` pixels (less a margin). */
export function fitZoom(duration, width) {
  if (!(duration > 0)) return null;
  return Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, Math.max(1, width - 40) / duration));
}

/** Shows the whole timeline, from its start. */
export function zoomToFit() {
  const z = fitZoom(ops.timelineDuration(project.doc), view.width);
  if (z === null) return;
  view.zoom = z;
  view.scrollTo = 0;
}

/**
 * Adds a clip made by `make(trackUuid)` (an ops.addClip call) to the first
 * of `tracks` with room; with no room anywhere a new track of `kind` takes
 * it, in the same undo step. Selects and answers the clip.
 */
function placeClip(kind, tracks, make, label) {
  for (const track of tracks) {
    const r = make(project.doc, track.uuid);
    if (r && edit(r, label)) {
      selectClip(r.clip.uuid);
      return r.clip;
    }
  }
  const added = ops.addTrack(project.doc, kind);
  const r = make(ops.applyPatch(ops.cloneDoc(project.doc), added.patch), added.track.uuid);
  if (!r) return null;
  edit({ patch: ops.mergeInto(added.patch, r.patch) }, label);
  selectClip(r.clip.uuid);
  return r.clip;
}

/** Places media on the timeline: on `trackUuid` when it takes this media and has room, else the first track of its kind with room, else a new track. */
export function addMediaClip(mediaUuid, time = playback.time, trackUuid = null) {
  const doc = project.doc;
  const media = ops.findMedia(doc, mediaUuid);
  if (!media) return null;
  const kind = ops.trackKindFor(media.type);
  const tracks = [...doc.tracks.filter((tr) => tr.uuid === trackUuid && tr.kind === kind), ...doc.tracks.filter((tr) => tr.uuid !== trackUuid && tr.kind === kind)];
  const start = Math.max(0, time);
  return placeClip(kind, tracks, (d, track) => ops.addClip(d, { trackUuid: track, start, mediaUuid }), 'add clip');
}

/**
 * Appends media at the end of a track of its kind: the selected track when
 * it takes the media, else the track numbered 1 of that kind, else a new one.
 */
export function appendMediaClip(mediaUuid) {
  const doc = project.doc;
  const media = ops.findMedia(doc, mediaUuid);
  if (!media) return null;
  const kind = ops.trackKindFor(media.type);
  const selected = ops.findTrack(doc, selectedTrackUuid.value);
  const track = selected?.kind === kind ? selected : ops.mainTrack(doc, kind);
  const tracks = track ? [track] : [];
  return placeClip(kind, tracks, (d, t) => ops.addClip(d, { trackUuid: t, start: ops.trackEnd(d, t), mediaUuid }), 'add clip');
}

/** Moves a track `delta` places up (negative) or down the list. */
export function moveTrackBy(trackUuid, delta) {
  const at = project.doc.tracks.findIndex((t) => t.uuid === trackUuid);
  if (at < 0) return false;
  return edit(ops.moveTrack(project.doc, trackUuid, at + delta), 'move track');
}

export function addTrackOfKind(kind) {
  return edit(ops.addTrack(project.doc, kind), 'add track');
}

/** I / O: the export range starts or ends at the playhead; a mark on the wrong side of the other clears it. */
export function markIn() {
  const time = playback.time;
  changeDocument((doc) => {
    doc.markIn = time;
    if (Number.isFinite(doc.markOut) && doc.markOut <= time) doc.markOut = null;
  });
}

export function markOut() {
  const time = playback.time;
  changeDocument((doc) => {
    doc.markOut = time;
    if (Number.isFinite(doc.markIn) && doc.markIn >= time) doc.markIn = null;
  });
}

export function splitAtPlayhead() {
  const doc = project.doc;
  const sel = selectedClipUuid.value;
  const under = (c) => c.start < playback.time && ops.clipEnd(c) > playback.time;
  const target = sel && doc.clips.some((c) => c.uuid === sel && under(c)) ? [sel] : undefined;
  const r = splitLinked(doc, playback.time, target);
  if (!r) {
    showMessage(t('nothing_to_split'), 'warning');
    return false;
  }
  return edit(r, 'split');
}

export function deleteSelection() {
  if (selectedTransitionUuid.value) {
    const ok = edit(ops.removeTransition(project.doc, selectedTransitionUuid.value), 'remove transition');
    selectedTransitionUuid.value = null;
    return ok;
  }
  if (!selectedClipUuid.value) return false;
  const ok = edit(removeLinked(project.doc, [selectedClipUuid.value]), 'delete');
  selectClip(null);
  return ok;
}

/** A crossfade from `clipUuid` into the clip that starts where it ends. */
export function addTransitionAfter(clipUuid, duration = 1) {
  const clip = ops.findClip(project.doc, clipUuid);
  const next = clip && ops.nextAdjacent(project.doc, clip);
  if (!next) return false;
  return edit(ops.addTransition(project.doc, clip.uuid, next.uuid, duration), 'add transition');
}

/** A subtitle clip at the playhead, on the first subtitle track with room (made when there is none). */
export function addSubtitleAtPlayhead(text = t('subtitle_default_text')) {
  const tracks = project.doc.tracks.filter((tr) => tr.kind === 'subtitle');
  const start = playback.time;
  return placeClip('subtitle', tracks, (d, track) => ops.addClip(d, { trackUuid: track, start, text }), 'add subtitle');
}
