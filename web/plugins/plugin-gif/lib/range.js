// The export range: its start on load, the handles, the bar between them,
// playback looping over it, and the frame times of an edit-mode export.

export const MAX_INITIAL_RANGE = 60;
export const MIN_GAP = 0.01;

/**
 * Range on load: the video, or the part a timeline clip uses (`span`
 * {inPoint, duration}), cut to the limit (0 = none) and to 60 s.
 */
export function initialRange(videoLength, limit, span = null) {
  const total = Math.max(0, Number(videoLength) || 0);
  let start = 0;
  let end = total;
  if (span && Number.isFinite(span.inPoint) && span.duration > 0) {
    start = Math.min(Math.max(0, span.inPoint), total);
    end = Math.min(total, start + span.duration);
  }
  let length = end - start;
  if (limit) length = Math.min(length, limit);
  return { start, end: start + Math.min(length, MAX_INITIAL_RANGE) };
}

/** The range once the limit changes: a longer range keeps its start and is cut to the limit. */
export function rangeUnderLimit(start, end, limit) {
  if (!limit || end - start <= limit) return { start, end };
  return { start, end: start + limit };
}

// From this length on, the slider shows a window around the range (with an
// overview of the whole video under it): on a two-hour video a minute of
// range is a pixel of a slider over the whole length.
export const WINDOWED_FROM = 600;
export const MIN_WINDOW = 30;

/**
 * The part of the video the handles run over: all of it for a short video;
 * for a long one a window of four times the range (at least 30 s) with the
 * range in its middle, kept inside the video.
 */
export function sliderWindow(length, start, end) {
  const total = Math.max(0, Number(length) || 0);
  if (total < WINDOWED_FROM) return { from: 0, to: total };
  const size = Math.min(total, Math.max(MIN_WINDOW, (end - start) * 4));
  const from = Math.min(Math.max(0, (start + end) / 2 - size / 2), total - size);
  return { from, to: from + size };
}

/** The range of the same size centred on `time`, kept inside 0..length. */
export function rangeCentredOn(time, start, end, length) {
  const size = end - start;
  return shiftRange(start, end, time - size / 2 - start, length);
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
