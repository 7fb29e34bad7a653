// The project document's records and how to find them: track kinds, clip
// ends, lookups by uuid, the frame grid. Shared by the edits, the patches,
// snapping and the playback queries.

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

/** Slack for comparing times on the frame grid. */
export const EPS = 1e-6;

/** The track kind that takes media of this type. */
export function trackKindFor(mediaType) {
  if (mediaType === 'audio') return 'audio';
  if (mediaType === 'video' || mediaType === 'image') return 'video';
  if (mediaType === 'text') return 'subtitle';
  return null;
}

/** A clip of text without media: a subtitle, or a title on a picture track. */
export function isTextClip(clip) {
  return !!clip && !clip.media && typeof clip.text === 'string';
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

export const SPEED_RANGE = [0.25, 4];

/** A clip's playback speed: source seconds per timeline second (1 when absent). */
export function clipSpeed(clip) {
  const s = clip?.speed;
  if (typeof s !== 'number' || !Number.isFinite(s)) return 1;
  return Math.min(SPEED_RANGE[1], Math.max(SPEED_RANGE[0], s));
}

/** The source time a clip shows at timeline `time` (its speed applied). */
export function sourceTimeAt(clip, time) {
  return clip.inPoint + (time - clip.start) * clipSpeed(clip);
}

/** Seconds of source a clip may use from its in point; Infinity for stills and text. */
export function sourceLength(doc, clip) {
  const media = clip.media ? findMedia(doc, clip.media.media_uuid) : null;
  if (!media || media.type === 'image' || !(media.duration > 0)) return Infinity;
  return media.duration;
}

/** The renderer's id of a transition record ("0", the crossfade, for records without one). */
export function transitionKind(tr) {
  return tr?.transitionId != null && tr.transitionId !== '' ? String(tr.transitionId) : '0';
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
