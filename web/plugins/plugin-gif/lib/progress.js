// A job's progress from the host's "animation-progress" events
// ({id, stage, done, total}). Each kind of job goes through its stages in
// order; each stage owns a share of the bar.

/**
 * The stages of a job and their shares.
 *   fast GIF:         palette (seconds read), encode (seconds written)
 *   fast WebP:        encode
 *   fast transparent: frames (frames through background removal) [, encode]
 *   edit GIF:         frames (frames written by the host), encode (second pass)
 *   edit WebP:        frames
 */
export function jobStages({ mode, format, transparent }) {
  const gif = format !== 'webp';
  if (mode === 'fast') {
    if (transparent) return gif ? { frames: [0, 0.9], encode: [0.9, 1] } : { frames: [0, 1] };
    return gif ? { palette: [0, 0.5], encode: [0.5, 1] } : { encode: [0, 1] };
  }
  return gif ? { frames: [0, 0.9], encode: [0.9, 1] } : { frames: [0, 1] };
}

/**
 * The job's fraction done after an event, never going back, and below 1
 * until the job's answer is in. `frameCount` stands in for a missing total
 * (sessions do not know how many frames will come).
 */
export function progressAfter(previous, job, event, frameCount = 0) {
  const stage = jobStages(job)[event?.stage];
  if (!stage) return previous;
  const total = Number(event.total ?? frameCount);
  const done = Number(event.done);
  if (!(total > 0) || !Number.isFinite(done)) return previous;
  const within = Math.min(1, Math.max(0, done / total));
  const fraction = stage[0] + (stage[1] - stage[0]) * within;
  return Math.max(previous, Math.min(0.99, fraction));
}
