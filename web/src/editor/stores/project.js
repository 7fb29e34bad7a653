// The open project: the document, where it lives on disk, whether it has
// changes, and the undo stack. The document is a plain object; `revision`
// moves on every change and is what views depend on, so a 1,000-clip
// timeline is not made deeply reactive.
import { computed, shallowReactive } from 'vue';
import { emptyDocument } from '../project/format.js';
import { createHistory } from '../timeline/history.js';
import { addTrack } from '../timeline/ops.js';
import { applyPatch } from '../timeline/patch.js';
import { lockedBy } from '../timeline/track_ops.js';
import { t } from '../locale.js';
import { trackTitle } from '../track_title.js';
import { showMessage } from './ui.js';

const history = createHistory();

export const project = shallowReactive({
  doc: emptyDocument(),
  path: null, // null until saved
  dirty: false,
  revision: 0,
  savedRevision: 0,
});

function touch() {
  project.revision++;
  project.dirty = project.revision !== project.savedRevision;
}

/** Why an edit would be refused (a locked track it touches), or null. */
export function refusal(result) {
  const locked = result && lockedBy(project.doc, result.patch);
  return locked ? t('track_locked_refused', { name: trackTitle(project.doc, locked.uuid) }) : null;
}

/**
 * Runs an edit answered by ops.js; a refused edit (null) changes nothing.
 * An edit of a locked track is refused with the reason shown.
 */
export function edit(result, label = '') {
  if (!result) return false;
  const reason = refusal(result);
  if (reason) {
    showMessage(reason, 'warning');
    return false;
  }
  history.run(project.doc, result.patch, label);
  touch();
  return true;
}

export function undo() {
  if (history.undo(project.doc) === null) return false;
  touch();
  return true;
}

export function redo() {
  if (history.redo(project.doc) === null) return false;
  touch();
  return true;
}

/** A change outside the undo stack (imported media, relinked paths, runtime thumbnails). */
export function changeDocument(fn, { persistent = true } = {}) {
  fn(project.doc);
  if (persistent) {
    touch();
    return;
  }
  // Runtime-only facts (thumbnails, missing marks) leave a clean project clean.
  const clean = !project.dirty;
  project.revision++;
  if (clean) project.savedRevision = project.revision;
}

/** A new untitled project with one video and one audio track. */
export function newDocument(workDir) {
  const doc = emptyDocument(workDir);
  for (const kind of ['video', 'audio']) applyPatch(doc, addTrack(doc, kind).patch);
  return doc;
}

export function replaceDocument(doc, path, { dirty = false } = {}) {
  history.clear();
  project.doc = doc;
  project.path = path;
  project.revision++;
  project.savedRevision = dirty ? -1 : project.revision;
  project.dirty = dirty;
}

export function markSaved(path) {
  project.path = path;
  project.savedRevision = project.revision;
  project.dirty = false;
}

export const canUndo = computed(() => (project.revision, history.canUndo));
export const canRedo = computed(() => (project.revision, history.canRedo));

/** A computed over the document that follows its revisions. */
export function docComputed(fn) {
  return computed(() => {
    void project.revision;
    return fn(project.doc);
  });
}
