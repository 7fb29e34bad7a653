// Timeline edit operations as plain functions over the project document.
//
// An operation never changes the document: it answers a patch (patch.js)
// that the caller applies and the undo stack inverts.
//
// Times are seconds on the frame grid of `doc.fps`. A refused edit (a clip
// would overlap another, a split outside the clip) answers null.
//
// The document's lookups (model.js), patches (patch.js), snapping (snap.js)
// and playback queries (frame_at_time.js) live beside this file; they are
// re-exported here so `ops.*` reaches the whole timeline.
import {
  clipEnd, clipSpeed, clipsOnTrack, DEFAULT_IMAGE_SECONDS, DEFAULT_TEXT_SECONDS, EPS, findClip, findMedia, findTrack, frameRound,
  MIN_CLIP_FRAMES, newUuid, sourceLength, TRACK_KINDS, trackKindFor,
} from './model.js';
import { applyPatch, cloneDoc, emptyPatch, mergeInto } from './patch.js';

export * from './model.js';
export * from './patch.js';
export * from './snap.js';
export * from './frame_at_time.js';

// An in point after an edit: on the frame grid at normal speed; at another
// speed the source time a timeline frame shows, as it is.
function sourceRound(doc, t, speed) {
  return Math.max(0, speed === 1 ? frameRound(doc, t) : Math.round(t * 1e6) / 1e6);
}

function overlaps(doc, trackUuid, start, end, ignore) {
  return doc.clips.some(
    (c) => c.trackUuid === trackUuid && !ignore.has(c.uuid) && c.start < end - EPS && clipEnd(c) > start + EPS,
  );
}

function transitionsOf(doc, clipUuids) {
  return doc.transitions.filter((tr) => clipUuids.has(tr.fromClip) || clipUuids.has(tr.toClip));
}

function removalOf(records) {
  return records.map((r) => ({ before: r, after: null }));
}

// Where a new track of `kind` goes in the list. A picture track goes above
// the picture tracks there are (a new layer covers the older ones, as the
// list is also the drawing order); with none, above the first audio track.
// Other kinds go to the end.
function newTrackPlace(doc, kind) {
  if (kind !== 'video') return doc.tracks.length;
  const firstVideo = doc.tracks.findIndex((t) => t.kind === 'video');
  if (firstVideo >= 0) return firstVideo;
  const firstAudio = doc.tracks.findIndex((t) => t.kind === 'audio');
  return firstAudio >= 0 ? firstAudio : doc.tracks.length;
}

/** Adds a track of `kind`; answers {patch, track}. */
export function addTrack(doc, kind, name) {
  if (!TRACK_KINDS.includes(kind)) throw new Error(`unknown track kind ${kind}`);
  const track = { uuid: newUuid(), kind, name: name ?? '' };
  const patch = emptyPatch();
  patch.tracks.push({ before: null, after: track, at: newTrackPlace(doc, kind) });
  return { patch, track };
}

/**
 * Moves a track to `index` in the list (its index once moved), which is
 * also where it draws. Answers null when it is there already.
 */
export function moveTrack(doc, trackUuid, index) {
  const from = doc.tracks.findIndex((t) => t.uuid === trackUuid);
  if (from < 0 || !Number.isInteger(index)) return null;
  const to = Math.max(0, Math.min(doc.tracks.length - 1, index));
  if (to === from) return null;
  const track = doc.tracks[from];
  const patch = emptyPatch();
  // Out of its place, then into the new one: undo runs the two backwards.
  patch.tracks.push({ before: track, after: null, at: from }, { before: null, after: track, at: to });
  return { patch };
}

/**
 * Places a new clip. `fields` = {trackUuid, start, duration?, inPoint?, mediaUuid?, text?}.
 * Duration defaults to the media's length (stills and text: a few seconds).
 */
export function addClip(doc, fields) {
  const track = findTrack(doc, fields.trackUuid);
  if (!track) return null;
  const media = fields.mediaUuid ? findMedia(doc, fields.mediaUuid) : null;
  if (fields.mediaUuid && !media) return null;
  const kind = media ? trackKindFor(media.type) : 'subtitle';
  if (kind !== track.kind) return null;
  let duration = fields.duration;
  if (!(duration > 0)) {
    if (media && (media.type === 'video' || media.type === 'audio') && media.duration > 0) duration = media.duration;
    else duration = media ? DEFAULT_IMAGE_SECONDS : DEFAULT_TEXT_SECONDS;
  }
  const clip = {
    uuid: newUuid(),
    trackUuid: track.uuid,
    start: frameRound(doc, Math.max(0, fields.start)),
    duration: Math.max(frameRound(doc, duration), MIN_CLIP_FRAMES / doc.fps),
    inPoint: frameRound(doc, Math.max(0, fields.inPoint ?? 0)),
  };
  if (media) clip.media = { media_uuid: media.uuid };
  if (fields.text !== undefined || !media) clip.text = fields.text ?? '';
  if (overlaps(doc, clip.trackUuid, clip.start, clipEnd(clip), new Set())) return null;
  const patch = emptyPatch();
  patch.clips.push({ before: null, after: clip });
  return { patch, clip };
}

/** Moves a clip to `start` on `trackUuid` (default: its own track). */
export function moveClip(doc, uuid, start, trackUuid) {
  const clip = findClip(doc, uuid);
  if (!clip) return null;
  const target = findTrack(doc, trackUuid ?? clip.trackUuid);
  const own = findTrack(doc, clip.trackUuid);
  if (!target || !own || target.kind !== own.kind) return null;
  const moved = { ...clip, start: frameRound(doc, Math.max(0, start)), trackUuid: target.uuid };
  if (moved.start === clip.start && moved.trackUuid === clip.trackUuid) return null;
  if (overlaps(doc, moved.trackUuid, moved.start, clipEnd(moved), new Set([uuid]))) return null;
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: moved });
  // A transition joins two touching clips; moving either apart ends it.
  patch.transitions.push(...removalOf(transitionsOf(doc, new Set([uuid]))));
  return { patch, clip: moved };
}

/**
 * Moves one edge of a clip to `time`, clamped so that the clip keeps at
 * least one frame, does not reach before its source's start or past its
 * end, and does not overlap its neighbours.
 */
export function trimClip(doc, uuid, edge, time) {
  const clip = findClip(doc, uuid);
  if (!clip) return null;
  const minDur = MIN_CLIP_FRAMES / (doc.fps || 30);
  const speed = clipSpeed(clip);
  const neighbours = clipsOnTrack(doc, clip.trackUuid).filter((c) => c.uuid !== uuid);
  const end = clipEnd(clip);
  let next;
  if (edge === 'start') {
    const prevEnd = Math.max(0, ...neighbours.filter((c) => clipEnd(c) <= clip.start + EPS).map(clipEnd));
    // The source cannot start before its first frame: inPoint >= 0.
    const earliest = Math.max(prevEnd, clip.start - clip.inPoint / speed);
    let t = frameRound(doc, Math.min(Math.max(time, earliest), end - minDur));
    if (t < earliest - EPS) t = earliest;
    const delta = t - clip.start;
    next = { ...clip, start: t, duration: frameRound(doc, end - t), inPoint: sourceRound(doc, clip.inPoint + delta * speed, speed) };
  } else if (edge === 'end') {
    const following = neighbours.filter((c) => c.start >= end - EPS).map((c) => c.start);
    const nextStart = following.length ? Math.min(...following) : Infinity;
    const latest = Math.min(nextStart, clip.start + (sourceLength(doc, clip) - clip.inPoint) / speed);
    let t = frameRound(doc, Math.max(Math.min(time, latest), clip.start + minDur));
    if (t > latest + EPS) t = latest;
    next = { ...clip, duration: frameRound(doc, t - clip.start) };
  } else {
    return null;
  }
  if (next.start === clip.start && next.duration === clip.duration) return null;
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: next });
  const touching = doc.transitions.filter(
    (tr) => (edge === 'start' && tr.toClip === uuid) || (edge === 'end' && tr.fromClip === uuid),
  );
  patch.transitions.push(...removalOf(touching));
  return { patch, clip: next };
}

/** Cuts a clip in two at `time` (strictly inside it). */
export function splitClip(doc, uuid, time) {
  const clip = findClip(doc, uuid);
  if (!clip) return null;
  const t = frameRound(doc, time);
  if (t <= clip.start + EPS || t >= clipEnd(clip) - EPS) return null;
  const left = { ...clip, duration: frameRound(doc, t - clip.start) };
  const right = {
    ...clip,
    uuid: newUuid(),
    start: t,
    duration: frameRound(doc, clipEnd(clip) - t),
    inPoint: sourceRound(doc, clip.inPoint + (t - clip.start) * clipSpeed(clip), clipSpeed(clip)),
  };
  if (clip.media) right.media = { ...clip.media };
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: left }, { before: null, after: right });
  // A transition out of the original now leaves from the right half.
  for (const tr of doc.transitions.filter((x) => x.fromClip === uuid)) {
    patch.transitions.push({ before: tr, after: { ...tr, fromClip: right.uuid } });
  }
  return { patch, left, right };
}

/** Splits every clip under `time`, or only those in `uuids` when given. */
export function splitAt(doc, time, uuids) {
  const patch = emptyPatch();
  let working = doc;
  const targets = doc.clips.filter(
    (c) => (!uuids || uuids.includes(c.uuid)) && c.start < time - EPS && clipEnd(c) > time + EPS,
  );
  for (const clip of targets) {
    const r = splitClip(working, clip.uuid, time);
    if (!r) continue;
    mergeInto(patch, r.patch);
    working = applyPatch(cloneDoc(working), r.patch);
  }
  return patch.clips.length ? { patch } : null;
}

/** Removes clips and the transitions that join them; the rest stays in place. */
export function removeClips(doc, uuids) {
  const set = new Set(uuids);
  const clips = doc.clips.filter((c) => set.has(c.uuid));
  if (!clips.length) return null;
  const patch = emptyPatch();
  patch.clips.push(...removalOf(clips));
  patch.transitions.push(...removalOf(transitionsOf(doc, set)));
  return { patch };
}

/** Removes a track with everything on it. */
export function removeTrack(doc, trackUuid) {
  const track = findTrack(doc, trackUuid);
  if (!track) return null;
  const onTrack = doc.clips.filter((c) => c.trackUuid === trackUuid).map((c) => c.uuid);
  const patch = removeClips(doc, onTrack)?.patch ?? emptyPatch();
  // Track order is what the user sees: undo puts the track back in its place.
  patch.tracks.push({ before: track, after: null, at: doc.tracks.indexOf(track) });
  return { patch };
}

/** Changes plain fields of a clip (text of a subtitle, ...). */
export function updateClip(doc, uuid, fields) {
  const clip = findClip(doc, uuid);
  if (!clip) return null;
  const next = { ...clip, ...fields, uuid: clip.uuid, trackUuid: clip.trackUuid };
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: next });
  return { patch, clip: next };
}

/**
 * A transition between `fromUuid` and the clip that starts where it ends on
 * the same track. Its duration is capped by the shorter of the two clips.
 * `transitionId` names the renderer's transition (the built-ins "0" to "3"
 * or a user item's id); placing one where there is a transition already
 * replaces it.
 */
export function addTransition(doc, fromUuid, toUuid, duration = 1, name = 'crossfade', transitionId = '0') {
  const from = findClip(doc, fromUuid);
  const to = findClip(doc, toUuid);
  if (!from || !to || from.trackUuid !== to.trackUuid) return null;
  if (Math.abs(clipEnd(from) - to.start) > EPS) return null;
  if (findTrack(doc, from.trackUuid)?.kind !== 'video') return null;
  const existing = doc.transitions.find((tr) => tr.fromClip === fromUuid && tr.toClip === toUuid);
  const d = frameRound(doc, Math.max(1 / doc.fps, Math.min(duration, from.duration, to.duration)));
  const transition = { uuid: existing?.uuid ?? newUuid(), trackUuid: from.trackUuid, fromClip: fromUuid, toClip: toUuid, duration: d, name, transitionId: String(transitionId) };
  const patch = emptyPatch();
  patch.transitions.push({ before: existing ?? null, after: transition });
  return { patch, transition };
}

/** The clip that starts where `clip` ends on its track, if any. */
export function nextAdjacent(doc, clip) {
  return doc.clips.find((c) => c.trackUuid === clip.trackUuid && Math.abs(c.start - clipEnd(clip)) < EPS) ?? null;
}

export function removeTransition(doc, uuid) {
  const tr = doc.transitions.find((x) => x.uuid === uuid);
  if (!tr) return null;
  const patch = emptyPatch();
  patch.transitions.push({ before: tr, after: null });
  return { patch };
}

/**
 * Subtitle segments ({text, start, end} in seconds, relative to
 * `startTime`) as text clips. They go on `trackUuid` when that is a
 * subtitle track with room for all of them; otherwise on a new subtitle
 * track, so nothing already there is covered. A segment overlapping the
 * next one is shortened to meet it; one without length lasts until the
 * next segment, at most two seconds. Answers {patch, trackUuid}.
 */
export function addTextSegments(doc, segments, trackUuid, startTime = 0) {
  const frame = 1 / (doc.fps || 30);
  const items = (segments ?? [])
    .filter((s) => s && Number.isFinite(Number(s.start)))
    .map((s) => ({ text: String(s.text ?? '').trim(), start: Math.max(0, Number(startTime) || 0) + Math.max(0, Number(s.start)), end: Number(s.end) }))
    .sort((a, b) => a.start - b.start);
  const placed = [];
  for (let i = 0; i < items.length; i++) {
    const s = items[i];
    const next = items[i + 1]?.start ?? Infinity;
    let end = Number.isFinite(s.end) && s.end + (Number(startTime) || 0) > s.start ? s.end + (Number(startTime) || 0) : Math.min(next, s.start + 2);
    end = Math.min(end, next);
    const start = frameRound(doc, s.start);
    const duration = Math.max(frame, frameRound(doc, end) - start);
    if (start + duration > frameRound(doc, next) + EPS) continue;
    placed.push({ start, duration, text: s.text });
  }
  const patch = emptyPatch();
  let track = findTrack(doc, trackUuid);
  const fits = track?.kind === 'subtitle' && placed.every((p) => !overlaps(doc, track.uuid, p.start, p.start + p.duration, new Set()));
  if (!fits) {
    const added = addTrack(doc, 'subtitle');
    mergeInto(patch, added.patch);
    track = added.track;
  }
  for (const p of placed) {
    patch.clips.push({ before: null, after: { uuid: newUuid(), trackUuid: track.uuid, start: p.start, duration: p.duration, inPoint: 0, text: p.text } });
  }
  return { patch, trackUuid: track.uuid };
}
