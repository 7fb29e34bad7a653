// Patches: what an edit answers, the records it touches with their value
// before and after ({before, after}, null for "absent"; `at` keeps a removed
// record's place in its list). `applyPatch` writes the after values, and the
// undo stack applies the inverted patch, so undo and redo cost what the edit
// touched, never a copy of the whole document.
//
// `fields` holds changes of the document's own values ({key, before, after}:
// the in and out points), which are not records in a list.

export function emptyPatch() {
  return { clips: [], transitions: [], tracks: [], markers: [], fields: [] };
}

// ---------------------------------------------------------------- patches

const COLLECTIONS = ['tracks', 'clips', 'transitions', 'markers'];

export function invertPatch(patch) {
  const out = emptyPatch();
  for (const key of COLLECTIONS) {
    out[key] = (patch[key] ?? []).map(({ before, after, at }) => ({ before: after, after: before, at })).reverse();
  }
  out.fields = (patch.fields ?? []).map(({ key, before, after }) => ({ key, before: after, after: before })).reverse();
  return out;
}

export function mergeInto(target, patch) {
  for (const key of [...COLLECTIONS, 'fields']) (target[key] ??= []).push(...(patch[key] ?? []));
  return target;
}

/** Writes a patch into `doc` in place and answers it. Tracks go first so clips find theirs. */
export function applyPatch(doc, patch) {
  for (const { key, after } of patch.fields ?? []) doc[key] = after;
  for (const key of COLLECTIONS) {
    if (!patch[key]?.length) continue;
    const list = (doc[key] ??= []);
    for (const { before, after, at: place } of patch[key] ?? []) {
      const id = (after ?? before).uuid;
      const at = list.findIndex((r) => r.uuid === id);
      if (after === null) {
        if (at >= 0) list.splice(at, 1);
      } else if (at >= 0) {
        list[at] = after;
      } else if (Number.isInteger(place) && place <= list.length) {
        list.splice(place, 0, after);
      } else {
        list.push(after);
      }
    }
  }
  return doc;
}

export function cloneDoc(doc) {
  return { ...doc, tracks: [...doc.tracks], clips: [...doc.clips], transitions: [...doc.transitions], media: [...doc.media], ...(doc.markers ? { markers: [...doc.markers] } : {}) };
}
