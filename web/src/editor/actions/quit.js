// Ending the program from the page: unsaved edits are kept in the autosave
// file, then the window closes.
import { invoke } from '../host.js';
import { beforeQuit } from './project_file.js';

export async function quit() {
  await beforeQuit();
  try {
    await invoke('host.window.close');
  } catch {
    // No desktop window (browser mode): nothing to close.
  }
}
