// The undo stack: each entry is the patch an edit applied (see ops.js), so
// undo applies its inverse and redo applies it again.
import { applyPatch, invertPatch } from './patch.js';

export function createHistory(limit = 500) {
  const done = [];
  const undone = [];
  return {
    /** Applies `patch` to `doc` and records it. */
    run(doc, patch, label = '') {
      applyPatch(doc, patch);
      done.push({ patch, label });
      if (done.length > limit) done.shift();
      undone.length = 0;
    },
    undo(doc) {
      const entry = done.pop();
      if (!entry) return null;
      applyPatch(doc, invertPatch(entry.patch));
      undone.push(entry);
      return entry.label;
    },
    redo(doc) {
      const entry = undone.pop();
      if (!entry) return null;
      applyPatch(doc, entry.patch);
      done.push(entry);
      return entry.label;
    },
    clear() {
      done.length = 0;
      undone.length = 0;
    },
    get canUndo() {
      return done.length > 0;
    },
    get canRedo() {
      return undone.length > 0;
    },
    get size() {
      return done.length;
    },
  };
}
