// Edits of text on the picture, answering patches like ops.js: the style of
// a track and a clip's own style fields, title clips on picture tracks,
// and cues read from a subtitle file placed on subtitle tracks.
import { clipEnd, DEFAULT_TEXT_SECONDS, EPS, findClip, findTrack, frameRound, isTextClip, newUuid } from './model.js';
import { emptyPatch } from './patch.js';
import { addTrack } from './ops.js';
import { cleanTextStyle } from '../../renderer/text_style.js';

// `style` with `fields` written over it; a field given as null goes back
// to the default (it is removed). Answers the cleaned style or undefined.
function mergedStyle(style, fields) {
  const next = { ...(style ?? {}) };
  for (const [key, value] of Object.entries(fields ?? {})) {
    if (value === null || value === undefined) delete next[key];
    else next[key] = value;
  }
  return cleanTextStyle(next) ?? undefined;
}

function sameStyle(a, b) {
  return JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
}

function withStyle(record, style) {
  const next = { ...record };
  if (style) next.style = style;
  else delete next.style;
  return next;
}

/**
 * Sets style fields of a subtitle or picture track (picture tracks style
 * their title clips). Invalid values are refused; null resets a field.
 */
export function setTrackStyle(doc, trackUuid, fields) {
  const track = findTrack(doc, trackUuid);
  if (!track || track.kind === 'audio' || !validFields(fields)) return null;
  const style = mergedStyle(track.style, fields);
  if (sameStyle(style, track.style)) return null;
  const after = withStyle(track, style);
  const patch = emptyPatch();
  patch.tracks.push({ before: track, after, at: doc.tracks.indexOf(track) });
  return { patch, track: after };
}

/** Sets a text clip's own style fields over its track's; null gives the field back to the track. */
export function setClipStyle(doc, clipUuid, fields) {
  const clip = findClip(doc, clipUuid);
  if (!clip || !isTextClip(clip) || !validFields(fields)) return null;
  const style = mergedStyle(clip.style, fields);
  if (sameStyle(style, clip.style)) return null;
  const after = withStyle(clip, style);
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after });
  return { patch, clip: after };
}

// Every non-null field must survive cleaning unchanged in kind.
function validFields(fields) {
  if (!fields || typeof fields !== 'object') return false;
  const set = Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== null && v !== undefined));
  const clean = cleanTextStyle(set) ?? {};
  return Object.keys(set).every((k) => k in clean);
}

/** The style a new title starts with: in the middle of the picture, larger than a subtitle. */
export function titleStyle(doc) {
  const h = doc.height > 0 ? doc.height : 720;
  return { position: 'custom', x: 0.5, y: 0.5, size: Math.round(h * 0.09) };
}

/**
 * A title clip (text without media) on a picture track at `start`.
 * `fields` = {trackUuid, start, duration?, text, style?}. Refused (null)
 * on a track of another kind or where it would overlap a clip.
 */
export function addTitleClip(doc, fields) {
  const track = findTrack(doc, fields.trackUuid);
  if (!track || track.kind !== 'video') return null;
  const start = frameRound(doc, Math.max(0, fields.start ?? 0));
  const duration = Math.max(1 / (doc.fps || 30), frameRound(doc, fields.duration > 0 ? fields.duration : DEFAULT_TEXT_SECONDS));
  if (doc.clips.some((c) => c.trackUuid === track.uuid && c.start < start + duration - EPS && clipEnd(c) > start + EPS)) return null;
  const clip = { uuid: newUuid(), trackUuid: track.uuid, start, duration, inPoint: 0, text: String(fields.text ?? '') };
  const style = cleanTextStyle(fields.style ?? titleStyle(doc));
  if (style) clip.style = style;
  const patch = emptyPatch();
  patch.clips.push({ before: null, after: clip });
  return { patch, clip };
}

/**
 * Cues read from a subtitle file ({start, end, text}, timeline seconds) as
 * text clips. They go on `trackUuid` when it is a subtitle track and they
 * fit there; cues that overlap a clip there, or each other, go on new
 * subtitle tracks below it, so no cue is shortened, dropped or covered.
 * Times snap to the frame grid; a cue keeps at least one frame.
 * Answers {patch, trackUuids} (the tracks used, the first one first) or
 * null when there is no cue.
 */
export function importCues(doc, cues, trackUuid) {
  if (!cues?.length) return null;
  const frame = 1 / (doc.fps || 30);
  const items = cues
    .map((c) => {
      const start = frameRound(doc, Math.max(0, c.start));
      return { start, end: Math.max(start + frame, frameRound(doc, c.end)), text: String(c.text ?? '') };
    })
    .sort((a, b) => a.start - b.start);
  const patch = emptyPatch();
  // A lane is a track with the spans taken on it.
  const lanes = [];
  const target = findTrack(doc, trackUuid);
  if (target?.kind === 'subtitle') {
    const taken = doc.clips.filter((c) => c.trackUuid === target.uuid).map((c) => [c.start, clipEnd(c)]);
    lanes.push({ uuid: target.uuid, taken });
  }
  // New tracks go right under the target, in the order they are made
  // (without a target: at the end of the list).
  const base = lanes.length ? doc.tracks.indexOf(target) + 1 : doc.tracks.length;
  let made = 0;
  for (const item of items) {
    let lane = lanes.find((l) => l.taken.every(([a, b]) => item.end <= a + EPS || item.start >= b - EPS));
    if (!lane) {
      const added = addTrack(doc, 'subtitle');
      patch.tracks.push({ ...added.patch.tracks[0], at: base + made++ });
      lane = { uuid: added.track.uuid, taken: [] };
      lanes.push(lane);
    }
    lane.taken.push([item.start, item.end]);
    patch.clips.push({
      before: null,
      after: { uuid: newUuid(), trackUuid: lane.uuid, start: item.start, duration: frameRound(doc, item.end - item.start) || frame, inPoint: 0, text: item.text },
    });
  }
  return { patch, trackUuids: lanes.filter((l) => patch.clips.some((c) => c.after.trackUuid === l.uuid)).map((l) => l.uuid) };
}
