// Editor shortcuts. Keys typed into text fields stay there.
import { redo, undo } from '../stores/project.js';
import { stepFrames, togglePlay } from './usePlayback.js';
import { deleteSelection, splitAtPlayhead, zoomIn, zoomOut } from './useTimeline.js';
import { importByDialog } from './useMediaImport.js';
import { openProject, saveProject, saveProjectAs } from './useProjectFile.js';
import { closeTopOverlay, ui } from '../stores/ui.js';

function typing(target) {
  return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)) && target.type !== 'checkbox' && target.type !== 'range';
}

/** The action for a key event, or null. Exported for the table test. */
export function shortcutFor(e) {
  const ctrl = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (ctrl && key === 'z') return e.shiftKey ? 'redo' : 'undo';
  if (ctrl && key === 'y') return 'redo';
  if (ctrl && key === 's') return e.shiftKey ? 'saveAs' : 'save';
  if (ctrl && key === 'o') return 'open';
  if (ctrl && key === 'i') return 'import';
  if (ctrl || e.altKey) return null;
  if (key === ' ') return 'play';
  if (key === 'ArrowLeft') return e.shiftKey ? 'back10' : 'back';
  if (key === 'ArrowRight') return e.shiftKey ? 'forward10' : 'forward';
  if (key === 'Delete' || key === 'Backspace') return 'delete';
  if (key === 's') return 'split';
  if (key === '+' || key === '=') return 'zoomIn';
  if (key === '-' || key === '_') return 'zoomOut';
  return null;
}

const actions = {
  undo,
  redo,
  save: saveProject,
  saveAs: saveProjectAs,
  open: openProject,
  import: importByDialog,
  play: togglePlay,
  back: () => stepFrames(-1),
  forward: () => stepFrames(1),
  back10: () => stepFrames(-10),
  forward10: () => stepFrames(10),
  delete: deleteSelection,
  split: splitAtPlayhead,
  zoomIn,
  zoomOut,
};

export function onKeyDown(e) {
  if (ui.dialogs.length || typing(e.target)) return;
  const action = shortcutFor(e);
  if (!action) return;
  e.preventDefault();
  actions[action]();
}

// Escape closes the menu or dialog on top, wherever the focus is; it is
// taken before anything under it (a plug-in popup) sees the key.
function onEscape(e) {
  if (e.key !== 'Escape' || e.defaultPrevented) return;
  if (!closeTopOverlay()) return;
  e.preventDefault();
  e.stopPropagation();
}

// Buttons do not keep the focus after a click, so Space keeps meaning
// play/pause instead of pressing the last button again.
function keepFocusOffButtons(e) {
  if (e.target instanceof Element && e.target.closest('button')) e.preventDefault();
}

export function useKeyboard() {
  window.addEventListener('keydown', onEscape, true);
  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('mousedown', keepFocusOffButtons);
  return () => {
    window.removeEventListener('keydown', onEscape, true);
    window.removeEventListener('keydown', onKeyDown);
    window.removeEventListener('mousedown', keepFocusOffButtons);
  };
}
