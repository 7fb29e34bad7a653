// What the timeline sounds like: which clips sound, from where in their
// source, and their gain at every moment of timeline time. The preview's
// mixer reads this; the export (`src/export/timeline_plan.cpp`) works the
// same pieces out in the same way, so both play the same mix.
//
// A clip sounds when its media has sound, it is not `muted`, and its track
// (video or audio) is audible: not muted and, when any track is solo, solo
// itself. A video clip carries its own sound until the sound is detached
// to a clip of an audio track (sound_ops.js), which mutes the video clip.
//
// Its gain is `volumeDb` of the clip plus `volumeDb` of its track, times
// linear ramps: the clip's `fadeIn` from its start and `fadeOut` to its
// end, and across a transition the outgoing clip's sound runs on to the
// transition's end fading out while the incoming one fades in from its
// beginning, over the same span as the pictures.
import { clipEnd, clipSpeed, EPS, findClip, findMedia, findTrack, sourceLength } from './model.js';

export const MIN_VOLUME_DB = -60;
export const MAX_VOLUME_DB = 12;

export function dbToGain(db) {
  return Number.isFinite(db) ? 10 ** (db / 20) : 1;
}

/** The uuids of the tracks that sound. */
export function audibleTracks(doc) {
  const sounding = doc.tracks.filter((t) => t.kind === 'video' || t.kind === 'audio');
  const solo = sounding.some((t) => t.solo === true);
  return new Set(sounding.filter((t) => t.muted !== true && t.hidden !== true && (!solo || t.solo === true)).map((t) => t.uuid));
}

/** Whether a clip's media carries sound at all (muted or not). */
export function hasSound(doc, clip) {
  const media = clip?.media ? findMedia(doc, clip.media.media_uuid) : null;
  if (!media) return false;
  return media.type === 'audio' || (media.type === 'video' && media.hasAudio !== false);
}

function num(v) {
  return Number.isFinite(v) ? v : 0;
}

/**
 * Every clip that sounds, placed in timeline time:
 * {clip, from, to, sourceStart, gain, ramps: [{from, to, up}]}. The piece
 * sounds over [from, to), reading its source from `sourceStart`; `ramps`
 * are linear fades in timeline time (`up`: 0 → 1).
 */
export function soundPieces(doc) {
  const audible = audibleTracks(doc);
  const out = [];
  for (const clip of doc.clips) {
    if (!audible.has(clip.trackUuid) || clip.muted === true || !hasSound(doc, clip)) continue;
    const end = clipEnd(clip);
    let from = clip.start;
    let to = end;
    let rampIn = null;
    let rampOut = null;
    for (const tr of doc.transitions) {
      if (!(tr.duration > 0)) continue;
      const into = findClip(doc, tr.toClip);
      if (!into) continue;
      const a = into.start - tr.duration / 2;
      const b = into.start + tr.duration / 2;
      if (tr.fromClip === clip.uuid) {
        to = b;
        rampOut = [a, b];
      }
      if (tr.toClip === clip.uuid) {
        from = a;
        rampIn = [a, b];
      }
    }
    // The source has nothing before its start, nor after its end.
    // A clip at another speed runs through its source that much faster.
    const speed = clipSpeed(clip);
    let sourceStart = num(clip.inPoint) + (from - clip.start) * speed;
    if (sourceStart < 0) {
      from -= sourceStart / speed;
      sourceStart = 0;
    }
    const limit = sourceLength(doc, clip);
    if (Number.isFinite(limit)) to = Math.min(to, from + Math.max(0, limit - sourceStart) / speed);
    if (to - from <= EPS) continue;
    const ramps = [];
    if (rampIn) ramps.push({ from: Math.max(rampIn[0], from), to: rampIn[1], up: true });
    if (rampOut) ramps.push({ from: rampOut[0], to: Math.min(rampOut[1], to), up: false });
    if (clip.fadeIn > 0) ramps.push({ from: clip.start, to: clip.start + clip.fadeIn, up: true });
    if (clip.fadeOut > 0) ramps.push({ from: end - clip.fadeOut, to: end, up: false });
    const track = findTrack(doc, clip.trackUuid);
    const gain = dbToGain(num(clip.volumeDb) + num(track?.volumeDb));
    out.push({ clip, from, to, sourceStart, gain, ramps });
  }
  return out;
}

function rampGain(r, t) {
  const length = r.to - r.from;
  if (length <= EPS) return (r.up ? t >= r.to : t < r.from) ? 1 : 0;
  const x = Math.min(1, Math.max(0, (t - r.from) / length));
  return r.up ? x : 1 - x;
}

/** A piece's gain at timeline time `t` (0 outside it). */
export function pieceGain(piece, t) {
  if (t < piece.from - EPS || t >= piece.to - EPS) return 0;
  let g = piece.gain;
  for (const r of piece.ramps) g *= rampGain(r, t);
  return g;
}

/** What sounds at `time`: [{clip, sourceTime, gain}] from `pieces` (default: the document's). */
export function soundsAt(doc, time, pieces = soundPieces(doc)) {
  const out = [];
  for (const p of pieces) {
    if (time < p.from - EPS || time >= p.to - EPS) continue;
    out.push({ clip: p.clip, sourceTime: p.sourceStart + (time - p.from) * clipSpeed(p.clip), gain: pieceGain(p, time) });
  }
  return out;
}
