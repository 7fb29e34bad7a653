// The export range: its start on load, the handles, the bar between them,
// playback looping over it, and the frame times of an edit-mode export.

export const MAX_INITIAL_RANGE = 60;
export const MIN_GAP = 0.01;

/** Range on load: the video, cut to the limit (0 = none) and to 60 s. */
export function initialRange(videoLength, limit) {
  let length = Math.max(0, Number(videoLength) || 0);
  if (limit) length = Math.min(length, limit);
  return { start: 0, end: Math.min(length, MAX_INITIAL_RANGE) };
}

/** Start handle moved to v: at least 0.01 s before the end, at most `limit` before it. */
export function moveStart(v, end, limit) {
  if (v > end - MIN_GAP) v = end - MIN_GAP;
  if (limit && end - v > limit) v = end - limit;
  return v;
}

/** End handle moved to v: at least 0.01 s after the start, at most `limit` after it. */
export function moveEnd(v, start, limit) {
  if (v < start + MIN_GAP) v = start + MIN_GAP;
  if (limit && v - start > limit) v = start + limit;
  return v;
}

/** The range shifted by `delta` seconds, slid back inside 0..length keeping its size. */
export function shiftRange(start, end, delta, length) {
  const size = end - start;
  let s = start + delta;
  if (s < 0) s = 0;
  if (s + size > length) s = Math.max(0, length - size);
  return { start: s, end: s + size };
}

/** Seconds a bar drag of `dx` pixels moves the range on a slider `width` pixels wide (handles take 24 px). */
export function dragSeconds(dx, width, length) {
  const track = width - 24;
  return track > 0 ? (dx / track) * length : 0;
}

/** While playing: a position outside [start, end) jumps back to the start. */
export function loopPosition(position, start, end) {
  return position >= end || position < start ? start : position;
}

/**
 * Where a paused player goes when the range changes: the new start when the
 * start moved, else the new end when the end moved (the start on first
 * load, when the old end was 0); null when neither moved.
 */
export function pausedPositionAfterRangeChange(prev, next) {
  if (Math.abs(next.start - prev.start) > 0.001) return next.start;
  if (Math.abs(next.end - prev.end) > 0.001) return prev.end === 0 ? next.start : next.end;
  return null;
}

/**
 * The times of an edit-mode export: floor((end - start) * fps) frames at
 * start + i / fps. The product is taken with a little slack so that
 * (3.3 - 1.3) * 10 counts 20 frames, not 19.
 */
export function frameTimes(start, end, fps) {
  const n = Math.max(0, Math.floor((end - start) * fps + 1e-6));
  const times = [];
  for (let i = 0; i < n; i++) {
    const t = start + i / fps;
    if (t > end) break;
    times.push(t);
  }
  return times;
}
