// Snapping a moved or trimmed clip to other clips' edges, the playhead and zero.
import { clipEnd } from './model.js';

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
