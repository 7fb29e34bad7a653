// Sound edits as plain functions answering patches, like ops.js.
//
// How sound lives in the document: a video clip whose media has sound
// carries it itself, so it moves, trims, splits and is deleted with the
// picture by construction. Detaching it puts the same stretch of the same
// media on an audio track as a clip of its own (with the clip's sound
// settings) and mutes the video clip; the two share a `linkId` and stay
// linked: the edits below carry a linked clip along. Unlinking drops the
// `linkId` from both, after which each moves alone.
//
// Sound settings, all optional (absent is the default): per clip
// `volumeDb` (0), `fadeIn`/`fadeOut` (seconds, 0), `muted` (false); per
// audio or video track `volumeDb`, `muted`, `solo`.
import { clipEnd, findClip, findTrack, newUuid } from './model.js';
import { applyPatch, cloneDoc, emptyPatch, mergeInto } from './patch.js';
import { addTrack, moveClip, removeClips, splitAt, trimClip } from './ops.js';
import { hasSound, MAX_VOLUME_DB, MIN_VOLUME_DB } from './sound_mix.js';

const round = (v, step) => Math.round(v / step) * step;
const tidy = (v) => Number(v.toFixed(6));

/** The clips linked with `clip` (sharing its `linkId`), not itself. */
export function linkedClips(doc, clip) {
  if (!clip?.linkId) return [];
  return doc.clips.filter((c) => c.linkId === clip.linkId && c.uuid !== clip.uuid);
}

function withLinked(doc, uuids) {
  const set = new Set(uuids);
  for (const uuid of uuids) for (const c of linkedClips(doc, findClip(doc, uuid))) set.add(c.uuid);
  return [...set];
}

// A field at its default is left out of the record.
function setField(record, key, value, fallback) {
  if (value === fallback) delete record[key];
  else record[key] = value;
}

/**
 * Sets a clip's sound settings: any of {volumeDb, fadeIn, fadeOut, muted}.
 * The volume is kept in [-60, 12] dB (0.1 dB steps); fades are at least 0
 * and the two together at most the clip's length (a fade being set is
 * shortened to leave room for the other). Answers null for a clip without sound or
 * when nothing changes.
 */
export function setClipSound(doc, uuid, fields) {
  const clip = findClip(doc, uuid);
  if (!clip || !hasSound(doc, clip)) return null;
  const next = { ...clip };
  if (fields.volumeDb !== undefined) {
    const db = Number(fields.volumeDb);
    if (!Number.isFinite(db)) return null;
    setField(next, 'volumeDb', tidy(round(Math.min(MAX_VOLUME_DB, Math.max(MIN_VOLUME_DB, db)), 0.1)), 0);
  }
  // In this order, each against the other's new value.
  for (const [key, other] of [['fadeIn', 'fadeOut'], ['fadeOut', 'fadeIn']]) {
    if (fields[key] === undefined) continue;
    const s = Number(fields[key]);
    if (!Number.isFinite(s)) return null;
    const room = Math.max(0, clip.duration - (next[other] ?? 0));
    setField(next, key, tidy(Math.min(room, Math.max(0, s))), 0);
  }
  if (fields.muted !== undefined) setField(next, 'muted', fields.muted === true, false);
  if (JSON.stringify(next) === JSON.stringify(clip)) return null;
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: next });
  return { patch, clip: next };
}

/** Sets a video or audio track's {muted, solo, volumeDb}; null when nothing changes. */
export function setTrackSound(doc, trackUuid, fields) {
  const track = findTrack(doc, trackUuid);
  if (!track || (track.kind !== 'video' && track.kind !== 'audio')) return null;
  const next = { ...track };
  if (fields.muted !== undefined) setField(next, 'muted', fields.muted === true, false);
  if (fields.solo !== undefined) setField(next, 'solo', fields.solo === true, false);
  if (fields.volumeDb !== undefined) {
    const db = Number(fields.volumeDb);
    if (!Number.isFinite(db)) return null;
    setField(next, 'volumeDb', tidy(round(Math.min(MAX_VOLUME_DB, Math.max(MIN_VOLUME_DB, db)), 0.1)), 0);
  }
  if (JSON.stringify(next) === JSON.stringify(track)) return null;
  const patch = emptyPatch();
  patch.tracks.push({ before: track, after: next });
  return { patch, track: next };
}

function roomOn(doc, trackUuid, start, end) {
  return !doc.clips.some((c) => c.trackUuid === trackUuid && c.start < end - 1e-6 && clipEnd(c) > start + 1e-6);
}

/**
 * Moves a video clip's own sound to a clip on an audio track: the first
 * audio track with room over the clip's span, else a new one. The sound
 * clip takes the media stretch and the sound settings, the video clip is
 * muted, and the two are linked. Answers {patch, clip} (the sound clip).
 */
export function detachSound(doc, uuid) {
  const clip = findClip(doc, uuid);
  if (!clip || findTrack(doc, clip.trackUuid)?.kind !== 'video') return null;
  if (!hasSound(doc, clip) || clip.muted === true || linkedClips(doc, clip).length) return null;
  const patch = emptyPatch();
  let track = doc.tracks.find((t) => t.kind === 'audio' && roomOn(doc, t.uuid, clip.start, clipEnd(clip)));
  if (!track) {
    const added = addTrack(doc, 'audio');
    mergeInto(patch, added.patch);
    track = added.track;
  }
  const linkId = newUuid();
  const sound = { uuid: newUuid(), trackUuid: track.uuid, start: clip.start, duration: clip.duration, inPoint: clip.inPoint, media: { ...clip.media } };
  for (const key of ['speed', 'volumeDb', 'fadeIn', 'fadeOut']) if (clip[key] !== undefined) sound[key] = clip[key];
  sound.linkId = linkId;
  const video = { ...clip, muted: true, linkId };
  for (const key of ['volumeDb', 'fadeIn', 'fadeOut']) delete video[key];
  patch.clips.push({ before: clip, after: video }, { before: null, after: sound });
  return { patch, clip: sound };
}

/**
 * Lets a clip's sound move alone: a linked pair loses its link; a video
 * clip that still carries its sound has it detached, unlinked. Answers
 * {patch, clip} with the sound clip, or null when there is nothing to unlink.
 */
export function unlinkSound(doc, uuid) {
  const clip = findClip(doc, uuid);
  if (!clip) return null;
  const linked = linkedClips(doc, clip);
  if (!linked.length) {
    const r = detachSound(doc, uuid);
    if (!r) return null;
    for (const entry of r.patch.clips) if (entry.after) delete entry.after.linkId;
    return r;
  }
  const patch = emptyPatch();
  for (const c of [clip, ...linked]) {
    const next = { ...c };
    delete next.linkId;
    patch.clips.push({ before: c, after: next });
  }
  const sound = [clip, ...linked].find((c) => findTrack(doc, c.trackUuid)?.kind === 'audio') ?? clip;
  return { patch, clip: patch.clips.find((e) => e.before === sound).after };
}

// ------------------------------------------------- edits that carry links

/**
 * ops.moveClip, with the linked clips moved by the same time on their own
 * tracks. Refused (null) when any of them would overlap.
 */
export function moveLinked(doc, uuid, start, trackUuid) {
  const clip = findClip(doc, uuid);
  const r = moveClip(doc, uuid, start, trackUuid);
  if (!clip || !r) return r;
  const delta = r.clip.start - clip.start;
  let working = applyPatch(cloneDoc(doc), r.patch);
  for (const other of linkedClips(doc, clip)) {
    if (Math.abs(delta) < 1e-9) break;
    const m = moveClip(working, other.uuid, other.start + delta);
    if (!m || Math.abs(m.clip.start - other.start - delta) > 1e-6) return null;
    mergeInto(r.patch, m.patch);
    working = applyPatch(working, m.patch);
  }
  return r;
}

/**
 * ops.trimClip, with the same edge of the linked clips moved by the same
 * time. Each clip's own limits (neighbours, source) bound all of them.
 */
export function trimLinked(doc, uuid, edge, time) {
  const clip = findClip(doc, uuid);
  const linked = linkedClips(doc, clip);
  const first = trimClip(doc, uuid, edge, time);
  if (!first || !linked.length) return first;
  const edgeOf = (c) => (edge === 'start' ? c.start : clipEnd(c));
  let delta = edgeOf(first.clip) - edgeOf(clip);
  // The smallest move every clip allows.
  for (const other of linked) {
    const r = trimClip(doc, other.uuid, edge, edgeOf(other) + delta);
    const allowed = r ? edgeOf(r.clip) - edgeOf(other) : 0;
    if (Math.abs(allowed) < Math.abs(delta)) delta = allowed;
  }
  if (Math.abs(delta) < 1e-9) return null;
  const out = trimClip(doc, uuid, edge, edgeOf(clip) + delta);
  if (!out) return null;
  for (const other of linked) {
    const r = trimClip(doc, other.uuid, edge, edgeOf(other) + delta);
    if (r) mergeInto(out.patch, r.patch);
  }
  return out;
}

/**
 * ops.splitAt, splitting the linked clips of `uuids` too; each pair of
 * right halves gets a link of its own.
 */
export function splitLinked(doc, time, uuids) {
  const r = splitAt(doc, time, uuids ? withLinked(doc, uuids) : undefined);
  if (!r) return r;
  const fresh = new Map();
  for (const entry of r.patch.clips) {
    if (entry.before !== null || !entry.after?.linkId) continue;
    if (!fresh.has(entry.after.linkId)) fresh.set(entry.after.linkId, newUuid());
    entry.after.linkId = fresh.get(entry.after.linkId);
  }
  return r;
}

/** ops.removeClips with the linked clips. */
export function removeLinked(doc, uuids) {
  return removeClips(doc, withLinked(doc, uuids));
}
