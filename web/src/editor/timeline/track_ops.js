// Track edits beside those in ops.js (add, remove, move): renaming, hiding
// and locking, and the rule that keeps locked tracks as they are.
//
// A hidden track is neither drawn nor heard, in the preview and in the
// export. A locked track keeps its clips: an edit that would add, change or
// remove one of them, or remove the track, is refused (`lockedBy`).
import { findClip, findTrack } from './model.js';
import { emptyPatch } from './patch.js';

function changeTrack(doc, uuid, fields) {
  const track = findTrack(doc, uuid);
  if (!track) return null;
  const next = { ...track, ...fields, uuid: track.uuid, kind: track.kind };
  // An absent flag is false and an absent name blank.
  const was = (k) => track[k] ?? (typeof fields[k] === 'boolean' ? false : '');
  if (Object.keys(fields).every((k) => next[k] === was(k))) return null;
  const patch = emptyPatch();
  patch.tracks.push({ before: track, after: next });
  return { patch, track: next };
}

/** A new name; blank text goes back to the numbered default ("Video 2"). */
export function renameTrack(doc, uuid, name) {
  return changeTrack(doc, uuid, { name: String(name ?? '').trim().slice(0, 80) });
}

export function setTrackHidden(doc, uuid, hidden) {
  return changeTrack(doc, uuid, { hidden: !!hidden });
}

export function setTrackLocked(doc, uuid, locked) {
  return changeTrack(doc, uuid, { locked: !!locked });
}

/**
 * The locked track a patch would change the contents of, or null: a clip or
 * transition added to, changed on or taken from a locked track, or a locked
 * track removed. Renaming, moving, hiding and unlocking one are allowed.
 */
export function lockedBy(doc, patch) {
  const locked = (uuid) => {
    const t = uuid && findTrack(doc, uuid);
    return t?.locked ? t : null;
  };
  for (const { before, after } of patch.clips ?? []) {
    const hit = locked(before?.trackUuid) ?? locked(after?.trackUuid);
    if (hit) return hit;
  }
  for (const { before, after } of patch.transitions ?? []) {
    const rec = after ?? before;
    const hit = locked(rec.trackUuid) ?? locked(findClip(doc, rec.toClip)?.trackUuid);
    if (hit) return hit;
  }
  for (const { before, after } of patch.tracks ?? []) {
    if (before?.locked && after === null && !(patch.tracks ?? []).some((e) => e.before === null && e.after?.uuid === before.uuid)) return before;
  }
  return null;
}
