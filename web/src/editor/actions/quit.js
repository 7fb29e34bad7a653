// Ending the program from the page, and closing the window or tab in any
// other way: unsaved edits are asked about first and kept in the autosave
// file, then the window closes.
import { invoke, isHostGone } from '../host.js';
import { t } from '../locale.js';
import { project } from '../stores/project.js';
import { showDialog } from '../stores/ui.js';
import { beforeQuit } from './project_file.js';

// Set while the page itself closes the window after asking, so the browser's
// own question does not follow.
let closing = false;

export async function quit() {
  if (project.dirty && !isHostGone() && !(await showDialog({ title: t('unsaved_title'), content: t('quit_unsaved_prompt') }))) return false;
  await beforeQuit();
  closing = true;
  try {
    await invoke('host.window.close');
  } catch {
    // No desktop window (browser mode): nothing to close.
    closing = false;
  }
  return true;
}

/** The browser's (or the desktop window's) close asks while there are unsaved edits. */
export function onBeforeUnload(e) {
  if (!project.dirty || closing) return;
  e.preventDefault();
  e.returnValue = '';
}
