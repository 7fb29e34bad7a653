// Editor shortcuts (the keys are in ../keymap.js). Keys typed into text
// fields stay there.
import { shortcutFor } from '../keymap.js';
import { redo, undo } from '../stores/project.js';
import { pause, seekToEnd, seekToStart, shuttle, stepFrames, togglePlay } from './playback_control.js';
import { deleteSelection, splitAtPlayhead, zoomIn, zoomOut } from './timeline_edits.js';
import { importByDialog } from './media_import.js';
import { openProject, saveProject, saveProjectAs } from './project_file.js';
import { closeTopOverlay, ui } from '../stores/ui.js';
import { exportState, openExportPanel } from '../export/run.js';
import { addMarkerAtPlayhead, copySelection, cutSelection, duplicateSelection, markIn, markOut, paste, rippleDeleteSelection, selectAllOnTrack } from './editing.js';

function typing(target) {
  return target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName)) && target.type !== 'checkbox' && target.type !== 'range';
}

const actions = {
  undo,
  redo,
  save: saveProject,
  saveAs: saveProjectAs,
  open: openProject,
  import: importByDialog,
  export: openExportPanel,
  markIn,
  markOut,
  play: togglePlay,
  shuttleBack: () => shuttle(-1),
  stop: pause,
  shuttleForward: () => shuttle(1),
  start: seekToStart,
  end: seekToEnd,
  back: () => stepFrames(-1),
  forward: () => stepFrames(1),
  back10: () => stepFrames(-10),
  forward10: () => stepFrames(10),
  delete: deleteSelection,
  rippleDelete: rippleDeleteSelection,
  copy: copySelection,
  cut: cutSelection,
  paste,
  duplicate: duplicateSelection,
  selectTrack: () => selectAllOnTrack(),
  marker: addMarkerAtPlayhead,
  split: splitAtPlayhead,
  zoomIn,
  zoomOut,
};

export function onKeyDown(e) {
  // The export panel holds the keys while it is open.
  if (ui.dialogs.length || exportState.open || typing(e.target)) return;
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
