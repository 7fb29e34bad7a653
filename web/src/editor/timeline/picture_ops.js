// Picture edits: where a clip's picture sits (transform, crop, fit mode), how
// fast it plays, how long a still lasts, and a transition's length. Like
// ops.js, every edit answers {patch, ...} or null when nothing would change
// or the edit is refused.
import { cropOf, FIT_MODES, fitOf, MAX_CROP, transformOf } from '../../renderer/frame.js';
import { clipEnd, clipSpeed, EPS, findClip, findMedia, findTrack, frameRound, MIN_CLIP_FRAMES, SPEED_RANGE } from './model.js';
import { addTransition, trimClip } from './ops.js';
import { emptyPatch } from './patch.js';

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/** True when the clip draws a picture of its media (a video or still on a picture track; titles place their text by their style). */
export function hasPicture(doc, clip) {
  return !!clip?.media && findTrack(doc, clip.trackUuid)?.kind === 'video';
}

/** True when the clip's media has a time of its own (video or audio), so a speed applies. */
export function hasSpeed(doc, clip) {
  const media = clip?.media ? findMedia(doc, clip.media.media_uuid) : null;
  return !!media && (media.type === 'video' || media.type === 'audio');
}

/** True for a still picture or a title: its length is free. */
export function isStill(doc, clip) {
  const media = clip?.media ? findMedia(doc, clip.media.media_uuid) : null;
  return !!clip && findTrack(doc, clip.trackUuid)?.kind === 'video' && (!media || media.type === 'image');
}

function replaced(clip, next) {
  const patch = emptyPatch();
  patch.clips.push({ before: clip, after: next });
  return { patch, clip: next };
}

// A field written as given when it differs from the default, dropped when it
// is the default, so untouched clips stay as older files wrote them.
function withField(clip, key, value, isDefault) {
  const next = { ...clip };
  if (isDefault) delete next[key];
  else next[key] = value;
  return next;
}

/** Changes some of {x, y, scale, rotation, opacity}; values are kept in range. */
export function setTransform(doc, uuid, fields) {
  const clip = findClip(doc, uuid);
  if (!hasPicture(doc, clip)) return null;
  const given = Object.fromEntries(Object.entries(fields ?? {}).filter(([k, v]) => k in transformOf(null) && finite(v)));
  const value = transformOf({ transform: { ...transformOf(clip), ...given } });
  if (same(value, transformOf(clip))) return null;
  return replaced(clip, withField(clip, 'transform', value, same(value, transformOf(null))));
}

/**
 * Changes some crop sides (fractions of the source). A side that would leave
 * less than a sliver of the picture stops where MAX_CROP allows.
 */
export function setCrop(doc, uuid, fields) {
  const clip = findClip(doc, uuid);
  if (!hasPicture(doc, clip)) return null;
  const current = cropOf(clip);
  const value = { ...current };
  for (const [side, other] of [['left', 'right'], ['right', 'left'], ['top', 'bottom'], ['bottom', 'top']]) {
    const v = fields?.[side];
    if (!finite(v)) continue;
    value[side] = Math.min(Math.max(0, v), MAX_CROP - value[other]);
  }
  const next = cropOf({ crop: value });
  if (same(next, current)) return null;
  return replaced(clip, withField(clip, 'crop', next, same(next, cropOf(null))));
}

/** 'fit' (letterboxed), 'fill' (covers the canvas) or 'stretch'. */
export function setFit(doc, uuid, mode) {
  const clip = findClip(doc, uuid);
  if (!hasPicture(doc, clip) || !FIT_MODES.includes(mode) || fitOf(clip) === mode) return null;
  return replaced(clip, withField(clip, 'fit', mode, mode === 'fit'));
}

/** Puts the picture back where it starts: no transform, crop or fit mode. */
export function resetPicture(doc, uuid) {
  const clip = findClip(doc, uuid);
  if (!clip || !['transform', 'crop', 'fit'].some((k) => k in clip)) return null;
  const next = { ...clip };
  delete next.transform;
  delete next.crop;
  delete next.fit;
  return replaced(clip, next);
}

/**
 * Plays a clip at `speed` (0.25 to 4) over the same stretch of its source:
 * its length on the timeline changes with it, from its start. Refused when
 * the longer clip would reach into the next one. A clip linked to another
 * (its sound, `linkId`) changes with it. A transition out of a clip whose
 * end moved is removed, as when its end is trimmed.
 */
export function setSpeed(doc, uuid, speed) {
  const clip = findClip(doc, uuid);
  if (!hasSpeed(doc, clip) || !finite(speed)) return null;
  const value = Math.min(SPEED_RANGE[1], Math.max(SPEED_RANGE[0], Math.round(speed * 100) / 100));
  if (Math.abs(value - clipSpeed(clip)) < 1e-9) return null;
  const group = clip.linkId ? doc.clips.filter((c) => c.linkId === clip.linkId && hasSpeed(doc, c)) : [clip];
  const patch = emptyPatch();
  const changed = new Map();
  for (const c of group) {
    const duration = Math.max(MIN_CLIP_FRAMES / (doc.fps || 30), frameRound(doc, (c.duration * clipSpeed(c)) / value));
    changed.set(c.uuid, withField({ ...c, duration }, 'speed', value, value === 1));
  }
  for (const next of changed.values()) {
    const blocked = doc.clips.some(
      (o) => o.trackUuid === next.trackUuid && !changed.has(o.uuid) && o.start < clipEnd(next) - EPS && clipEnd(o) > next.start + EPS,
    );
    if (blocked) return null;
  }
  for (const c of group) {
    const next = changed.get(c.uuid);
    patch.clips.push({ before: c, after: next });
    if (Math.abs(next.duration - c.duration) > EPS) {
      for (const tr of doc.transitions.filter((x) => x.fromClip === c.uuid)) patch.transitions.push({ before: tr, after: null });
    }
  }
  return { patch, clip: changed.get(uuid) };
}

/** The length of a still picture or title, up to the next clip on its track. */
export function setStillLength(doc, uuid, seconds) {
  const clip = findClip(doc, uuid);
  if (!isStill(doc, clip) || !finite(seconds) || !(seconds > 0)) return null;
  return trimClip(doc, uuid, 'end', clip.start + seconds);
}

/**
 * A transition's length (centred on its cut, at most the shorter of its two
 * clips, at least one frame).
 */
export function setTransitionDuration(doc, uuid, seconds) {
  const tr = doc.transitions.find((x) => x.uuid === uuid);
  if (!tr || !finite(seconds)) return null;
  const result = addTransition(doc, tr.fromClip, tr.toClip, seconds, tr.name, tr.transitionId ?? '0');
  if (!result || Math.abs(result.transition.duration - tr.duration) < EPS) return null;
  // Fields this edit does not own (anything added later) stay.
  const after = { ...tr, duration: result.transition.duration };
  const patch = emptyPatch();
  patch.transitions.push({ before: tr, after });
  return { patch, transition: after };
}

/**
 * The length a transition gets when one of its edges is dragged by `dt`
 * seconds: it stays centred on the cut, so the far edge moves the other way.
 */
export function draggedTransitionLength(duration, edge, dt) {
  return Math.max(0, edge === 'start' ? duration - 2 * dt : duration + 2 * dt);
}
