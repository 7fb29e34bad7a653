// Timeline edit operations as plain functions over the project document.
//
// An operation never changes the document: it answers a patch, the list of
// records it touches with their value before and after ({before, after},
// null for "absent"; `at` keeps a removed record's place in its list).
// `applyPatch` writes the after values, and the undo stack applies the
// inverted patch, so undo and redo cost what the edit touched, never a copy
// of the whole document.
//
// Times are seconds on the frame grid of `doc.fps`. A refused edit (a clip
// would overlap another, a split outside the clip) answers null.

export const TRACK_KINDS = ['video', 'audio', 'subtitle'];
export const MIN_CLIP_FRAMES = 1;
export const DEFAULT_IMAGE_SECONDS = 5;
export const DEFAULT_TEXT_SECONDS = 3;

let uuidSource = () => globalThis.crypto.randomUUID();
/** Tests make uuids predictable. */
export function setUuidSource(fn) {
  uuidSource = fn;
}
export function newUuid() {
  return uuidSource();
}

export function frameRound(doc, t) {
  const fps = doc.fps || 30;
  return Math.round(t * fps) / fps;
}

const EPS = 1e-6;

/** The track kind that takes media of this type. */
export function trackKindFor(mediaType) {
  if (mediaType === 'audio') return 'audio';
  if (mediaType === 'video' || mediaType === 'image') return 'video';
  if (mediaType === 'text') return 'subtitle';
  return null;
}

export function clipEnd(clip) {
  return clip.start + clip.duration;
}

export function findClip(doc, uuid) {
  return doc.clips.find((c) => c.uuid === uuid) ?? null;
}

export function findMedia(doc, uuid) {
  return doc.media.find((m) => m.uuid === uuid) ?? null;
}

export function findTrack(doc, uuid) {
  return doc.tracks.find((t) => t.uuid === uuid) ?? null;
}

export function clipsOnTrack(doc, trackUuid) {
  return doc.clips.filter((c) => c.trackUuid === trackUuid).sort((a, b) => a.start - b.start);
}

/** Seconds of source a clip may use from its in point; Infinity for stills and text. */
export function sourceLength(doc, clip) {
  const media = clip.media ? findMedia(doc, clip.media.media_uuid) : null;
  if (!media || media.type === 'image' || !(media.duration > 0)) return Infinity;
  return media.duration;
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

export function emptyPatch() {
  return { clips: [], transitions: [], tracks: [] };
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
 * A track's number among those of its kind, as its header shows it.
 * Picture tracks count from the bottom up (the lowest is "Video 1", the
 * ones added later sit above it); the others count from the top.
 */
export function trackNumber(doc, trackUuid) {
  const track = findTrack(doc, trackUuid);
  if (!track) return 0;
  const same = doc.tracks.filter((t) => t.kind === track.kind);
  const i = same.indexOf(track);
  return track.kind === 'video' ? same.length - i : i + 1;
}

/** The track of `kind` numbered 1, or null. */
export function mainTrack(doc, kind) {
  const same = doc.tracks.filter((t) => t.kind === kind);
  if (!same.length) return null;
  return kind === 'video' ? same.at(-1) : same[0];
}

/** Where a clip appended to a track starts: the end of its last clip (0 when empty). */
export function trackEnd(doc, trackUuid) {
  let end = 0;
  for (const c of doc.clips) if (c.trackUuid === trackUuid) end = Math.max(end, clipEnd(c));
  return end;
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
  const neighbours = clipsOnTrack(doc, clip.trackUuid).filter((c) => c.uuid !== uuid);
  const end = clipEnd(clip);
  let next;
  if (edge === 'start') {
    const prevEnd = Math.max(0, ...neighbours.filter((c) => clipEnd(c) <= clip.start + EPS).map(clipEnd));
    // The source cannot start before its first frame: inPoint >= 0.
    const earliest = Math.max(prevEnd, clip.start - clip.inPoint);
    let t = frameRound(doc, Math.min(Math.max(time, earliest), end - minDur));
    if (t < earliest - EPS) t = earliest;
    const delta = t - clip.start;
    next = { ...clip, start: t, duration: frameRound(doc, end - t), inPoint: frameRound(doc, clip.inPoint + delta) };
  } else if (edge === 'end') {
    const following = neighbours.filter((c) => c.start >= end - EPS).map((c) => c.start);
    const nextStart = following.length ? Math.min(...following) : Infinity;
    const latest = Math.min(nextStart, clip.start + sourceLength(doc, clip) - clip.inPoint);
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
    inPoint: frameRound(doc, clip.inPoint + (t - clip.start)),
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

/** The renderer's id of a transition record ("0", the crossfade, for records without one). */
export function transitionKind(tr) {
  return tr?.transitionId != null && tr.transitionId !== '' ? String(tr.transitionId) : '0';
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

// ---------------------------------------------------------------- patches

const COLLECTIONS = ['tracks', 'clips', 'transitions'];

export function invertPatch(patch) {
  const out = emptyPatch();
  for (const key of COLLECTIONS) {
    out[key] = (patch[key] ?? []).map(({ before, after, at }) => ({ before: after, after: before, at })).reverse();
  }
  return out;
}

export function mergeInto(target, patch) {
  for (const key of COLLECTIONS) target[key].push(...(patch[key] ?? []));
  return target;
}

/** Writes a patch into `doc` in place and answers it. Tracks go first so clips find theirs. */
export function applyPatch(doc, patch) {
  for (const key of COLLECTIONS) {
    const list = doc[key];
    for (const { before, after, at: place } of patch[key] ?? []) {
      const id = (after ?? before).uuid;
      const at = list.findIndex((r) => r.uuid === id);
      if (after === null) {
        if (at >= 0) list.splice(at, 1);
      } else if (at >= 0) {
        list[at] = after;
      } else if (Number.isInteger(place) && place <= list.length) {
        list.splice(place, 0, after);
      } else {
        list.push(after);
      }
    }
  }
  return doc;
}

export function cloneDoc(doc) {
  return { ...doc, tracks: [...doc.tracks], clips: [...doc.clips], transitions: [...doc.transitions], media: [...doc.media] };
}

// --------------------------------------------------------------- snapping

/** Edges a moving or trimmed clip can snap to: other clips' edges, the playhead and zero. */
export function snapTargets(doc, excludeUuid, playhead) {
  const out = [0];
  if (Number.isFinite(playhead)) out.push(playhead);
  for (const c of doc.clips) {
    if (c.uuid === excludeUuid) continue;
    out.push(c.start, clipEnd(c));
  }
  return out;
}

/** The nearest target within `threshold` of `time`, else `time`. Answers {time, target|null}. */
export function snapTime(time, targets, threshold) {
  let best = null;
  for (const t of targets) {
    const d = Math.abs(t - time);
    if (d <= threshold && (best === null || d < Math.abs(best - time))) best = t;
  }
  return { time: best ?? time, target: best };
}

/**
 * Snaps a clip being moved: whichever of its edges is nearer a target wins.
 * Answers the snapped start and the target it locked to (or null).
 */
export function snapMove(start, duration, targets, threshold) {
  const a = snapTime(start, targets, threshold);
  const b = snapTime(start + duration, targets, threshold);
  const da = a.target === null ? Infinity : Math.abs(a.target - start);
  const db = b.target === null ? Infinity : Math.abs(b.target - (start + duration));
  if (da === Infinity && db === Infinity) return { start, target: null };
  return da <= db ? { start: a.time, target: a.target } : { start: b.time - duration, target: b.target };
}

// ------------------------------------------------------------------ reading

export function timelineDuration(doc) {
  let end = 0;
  for (const c of doc.clips) end = Math.max(end, clipEnd(c));
  return end;
}

/** The clip of a track under `time` (start inclusive, end exclusive). */
export function clipAt(doc, trackUuid, time) {
  return doc.clips.find((c) => c.trackUuid === trackUuid && c.start <= time + EPS && clipEnd(c) > time + EPS) ?? null;
}

/**
 * The tracks that draw, in drawing order (the first is drawn first, at the
 * bottom): the picture tracks from the lowest in the list to the highest,
 * then the subtitle tracks the same way, so text is never covered by a
 * picture. The preview and the export both compose in this order.
 */
export function drawOrder(doc) {
  const upwards = [...doc.tracks].reverse();
  return [...upwards.filter((t) => t.kind === 'video'), ...upwards.filter((t) => t.kind === 'subtitle')];
}

/**
 * What a frame shows at `time`: per track in `drawOrder`, bottom layer
 * first, the visible clips with their source time and opacity. A
 * transition fades the incoming clip in over the outgoing one across
 * [cut - d/2, cut + d/2]; the outgoing clip holds or continues its source
 * past its end as far as the source allows.
 */
export function layersAt(doc, time) {
  const layers = [];
  for (const track of drawOrder(doc)) {
    const trackLayers = [];
    const current = clipAt(doc, track.uuid, time);
    if (track.kind === 'video') {
      for (const tr of doc.transitions.filter((x) => x.trackUuid === track.uuid)) {
        const from = findClip(doc, tr.fromClip);
        const to = findClip(doc, tr.toClip);
        if (!from || !to) continue;
        const cut = to.start;
        const a = cut - tr.duration / 2;
        const b = cut + tr.duration / 2;
        if (time < a - EPS || time >= b - EPS) continue;
        const progress = Math.min(1, Math.max(0, (time - a) / tr.duration));
        trackLayers.push(layerOf(doc, track, from, time, 1));
        trackLayers.push({ ...layerOf(doc, track, to, time, progress), transition: tr.uuid });
        break;
      }
    }
    if (!trackLayers.length && current) trackLayers.push(layerOf(doc, track, current, time, 1));
    layers.push(...trackLayers);
  }
  return layers;
}

function layerOf(doc, track, clip, time, opacity) {
  const limit = sourceLength(doc, clip);
  const local = clip.inPoint + (time - clip.start);
  let sourceTime = Math.max(0, local);
  if (Number.isFinite(limit)) sourceTime = Math.min(sourceTime, Math.max(0, limit - 1 / (doc.fps || 30)));
  return { kind: track.kind, trackUuid: track.uuid, clip, sourceTime, opacity };
}

/** Audio clips sounding at `time` with their source time. */
export function audioAt(doc, time) {
  const out = [];
  for (const track of doc.tracks.filter((t) => t.kind === 'audio' && !t.muted)) {
    const c = clipAt(doc, track.uuid, time);
    if (c) out.push({ clip: c, sourceTime: c.inPoint + (time - c.start) });
  }
  return out;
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
