// The work directory: asked for on the first run with the native folder
// dialog, remembered in the store and handed to the host at every start.
import { invoke, openDialog, storeSet } from '../host.js';
import { t } from '../locale.js';
import { settings } from '../stores/settings.js';
import { showDialog, showMessage } from '../stores/ui.js';

export async function applyWorkDir(dir) {
  settings.workDir = dir;
  await storeSet('workDir', dir);
  try {
    await invoke('set_work_dir', { workDir: dir });
  } catch (e) {
    showMessage(String(e), 'error');
  }
}

/** Asks for a folder: the native dialog, or a typed path where there is none. */
export async function chooseWorkDir() {
  const { value, unavailable } = await openDialog({ title: t('workdir_title'), directory: true, defaultPath: settings.workDir ?? undefined });
  let dir = typeof value === 'string' ? value : null;
  if (unavailable) {
    const typed = await showDialog({ title: t('workdir_title'), content: t('workdir_prompt'), input: { value: '', placeholder: '/home/…' } });
    dir = typeof typed === 'string' && typed.trim() ? typed.trim() : null;
  }
  if (dir) await applyWorkDir(dir);
  return dir;
}

/**
 * At start: send the remembered folder, or (first run) explain and ask for
 * one. Without a choice the editor still runs; Project > Work directory
 * asks again.
 */
export async function ensureWorkDir() {
  if (settings.workDir) {
    await invoke('set_work_dir', { workDir: settings.workDir }).catch((e) => showMessage(String(e), 'error'));
    return settings.workDir;
  }
  await showDialog({ title: t('workdir_title'), content: t('workdir_prompt'), okText: t('workdir_choose'), showCancel: false });
  const dir = await chooseWorkDir();
  if (!dir) showMessage(t('workdir_missing'), 'warning', 8000);
  return dir;
}
