// Clipboard and selection edits: copy, cut, paste, duplicate, ripple delete,
// select all on a track. Like ops.js they never change the document; an
// edit answers {patch, ...} for the undo stack, a refused one null.
//
// A clip linked to another (the same `linkId`, a picture and its sound)
// is copied, cut and deleted with its partner.
import { clipEnd, EPS, findTrack, frameRound, newUuid } from './model.js';
import { addTrack, removeClips } from './ops.js';
import { applyPatch, cloneDoc, emptyPatch, mergeInto } from './patch.js';

/** `uuids` with the clips linked to them, in document order. */
export function withLinked(doc, uuids) {
  const picked = new Set(uuids);
  const links = new Set(doc.clips.filter((c) => picked.has(c.uuid) && c.linkId).map((c) => c.linkId));
  return doc.clips.filter((c) => picked.has(c.uuid) || (c.linkId && links.has(c.linkId))).map((c) => c.uuid);
}

/** The clips of a track, earliest first (what "select all on the track" selects). */
export function clipsOfTrack(doc, trackUuid) {
  return doc.clips.filter((c) => c.trackUuid === trackUuid).sort((a, b) => a.start - b.start).map((c) => c.uuid);
}

/**
 * What the clipboard holds for `uuids` (with their linked clips): copies of
 * the clips and of the transitions between them, the kind of each track
 * they came from, and the earliest start. Null when none of them exists.
 */
export function copyClips(doc, uuids) {
  const set = new Set(withLinked(doc, uuids));
  const clips = doc.clips.filter((c) => set.has(c.uuid));
  if (!clips.length) return null;
  const transitions = doc.transitions.filter((tr) => set.has(tr.fromClip) && set.has(tr.toClip));
  const kinds = {};
  for (const c of clips) kinds[c.trackUuid] = findTrack(doc, c.trackUuid)?.kind;
  return structuredClone({ clips, transitions, kinds, start: Math.min(...clips.map((c) => c.start)) });
}

/** Cut: the clipboard and the removal of the clips (with their transitions). */
export function cutClips(doc, uuids) {
  const clipboard = copyClips(doc, uuids);
  if (!clipboard) return null;
  return { ...removeClips(doc, clipboard.clips.map((c) => c.uuid)), clipboard };
}

function fitsOn(doc, trackUuid, spans) {
  return spans.every(([a, b]) => !doc.clips.some((c) => c.trackUuid === trackUuid && c.start < b - EPS && clipEnd(c) > a + EPS));
}

/**
 * Puts the clipboard's clips on the timeline with the earliest at `time`,
 * each group keeping the track it came from when that track still exists,
 * is not locked and has room; else the first other track of the kind with
 * room; else a new track. Nothing already there is covered. Copies get
 * new uuids; a link survives only when both linked clips are pasted, with
 * a new id so they are not linked to the originals.
 * Answers {patch, clips} (the new clips).
 */
export function pasteClips(doc, clipboard, time) {
  if (!clipboard?.clips?.length) return null;
  const shift = Math.max(0, time) - clipboard.start;
  const patch = emptyPatch();
  let working = doc;
  const ids = new Map();
  const linkCount = new Map();
  for (const c of clipboard.clips) if (c.linkId) linkCount.set(c.linkId, (linkCount.get(c.linkId) ?? 0) + 1);
  const links = new Map();
  const groups = new Map();
  for (const c of clipboard.clips) {
    if (!groups.has(c.trackUuid)) groups.set(c.trackUuid, []);
    groups.get(c.trackUuid).push(c);
  }
  const added = [];
  const taken = new Set();
  for (const [from, group] of groups) {
    const kind = clipboard.kinds?.[from] ?? findTrack(doc, from)?.kind;
    const placed = group.map((c) => ({ ...c, start: frameRound(doc, c.start + shift) }));
    const spans = placed.map((c) => [c.start, clipEnd(c)]);
    const usable = (t) => t.kind === kind && !t.locked && !taken.has(t.uuid) && fitsOn(working, t.uuid, spans);
    const own = findTrack(working, from);
    let track = own && usable(own) ? own : working.tracks.find(usable);
    if (!track) {
      if (!kind) continue;
      const r = addTrack(working, kind);
      mergeInto(patch, r.patch);
      working = applyPatch(cloneDoc(working), r.patch);
      track = r.track;
    }
    taken.add(track.uuid);
    for (const c of placed) {
      const clip = { ...c, uuid: newUuid(), trackUuid: track.uuid };
      ids.set(c.uuid, clip.uuid);
      if (c.linkId) {
        if (linkCount.get(c.linkId) > 1) {
          if (!links.has(c.linkId)) links.set(c.linkId, newUuid());
          clip.linkId = links.get(c.linkId);
        } else {
          delete clip.linkId;
        }
      }
      patch.clips.push({ before: null, after: clip });
      added.push(clip);
    }
  }
  if (!added.length) return null;
  for (const tr of clipboard.transitions ?? []) {
    const fromClip = ids.get(tr.fromClip);
    const toClip = ids.get(tr.toClip);
    if (!fromClip || !toClip) continue;
    const trackUuid = added.find((c) => c.uuid === toClip).trackUuid;
    patch.transitions.push({ before: null, after: { ...tr, uuid: newUuid(), fromClip, toClip, trackUuid } });
  }
  return { patch, clips: added };
}

/** Copies of the clips (and their linked ones) placed right after the last of them. */
export function duplicateClips(doc, uuids) {
  const clipboard = copyClips(doc, uuids);
  if (!clipboard) return null;
  return pasteClips(doc, clipboard, Math.max(...clipboard.clips.map(clipEnd)));
}

/**
 * Removes the clips (and their linked ones) and closes the gaps they leave:
 * on each track that lost a clip, every later clip moves earlier by the
 * length removed before it. Other tracks stay where they are.
 */
export function rippleDelete(doc, uuids) {
  const gone = new Set(withLinked(doc, uuids));
  const removal = removeClips(doc, [...gone]);
  if (!removal) return null;
  const patch = removal.patch;
  const cut = new Map(); // trackUuid -> [start, length] of removed clips
  for (const c of doc.clips) {
    if (!gone.has(c.uuid)) continue;
    if (!cut.has(c.trackUuid)) cut.set(c.trackUuid, []);
    cut.get(c.trackUuid).push([c.start, c.duration]);
  }
  for (const c of doc.clips) {
    const spans = cut.get(c.trackUuid);
    if (!spans || gone.has(c.uuid)) continue;
    const shift = spans.filter(([start]) => start < c.start).reduce((sum, [, length]) => sum + length, 0);
    if (shift > EPS) patch.clips.push({ before: c, after: { ...c, start: frameRound(doc, Math.max(0, c.start - shift)) } });
  }
  return { patch };
}
