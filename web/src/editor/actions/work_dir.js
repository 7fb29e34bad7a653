// The work directory: asked for on the first run with the native folder
// dialog, remembered in the store and handed to the host at every start.
import { invoke, openDialog, storeSet } from '../host.js';
import { t } from '../locale.js';
import { settings } from '../stores/settings.js';
import { changeDocument, project } from '../stores/project.js';
import { showDialog, showMessage } from '../stores/ui.js';

export async function applyWorkDir(dir) {
  settings.workDir = dir;
  if (!project.doc.workDir) changeDocument((doc) => (doc.workDir = dir), { persistent: false });
  await storeSet('workDir', dir);
  try {
    await invoke('set_work_dir', { workDir: dir });
  } catch (e) {
    showMessage(String(e), 'error');
  }
}

/** A typed folder, starting from the current one; a relative path is refused and asked again. */
async function askTypedWorkDir() {
  let value = settings.workDir ?? '';
  for (;;) {
    const typed = await showDialog({ title: t('workdir_title'), content: t('workdir_prompt'), input: { value, placeholder: '/home/…' } });
    if (typeof typed !== 'string' || !typed.trim()) return null;
    value = typed.trim();
    if (value.startsWith('/')) return value;
    showMessage(t('workdir_relative'), 'error', 5000);
  }
}

/** Asks for a folder: the host's dialog (native, or drawn by the page without a desktop), or a typed path where there is none. */
export async function chooseWorkDir() {
  const { value, unavailable } = await openDialog({ title: t('workdir_title'), directory: true, defaultPath: settings.workDir ?? undefined });
  let dir = typeof value === 'string' ? value : null;
  if (unavailable) dir = await askTypedWorkDir();
  if (dir) await applyWorkDir(dir);
  return dir;
}

/**
 * At start: send the remembered folder. On the first run there is none: the
 * editor shows a bar asking for one (it does not block the window: the
 * folder dialog opens when the user answers the bar).
 */
export async function ensureWorkDir() {
  if (!settings.workDir) return null;
  await invoke('set_work_dir', { workDir: settings.workDir }).catch((e) => showMessage(String(e), 'error'));
  return settings.workDir;
}
