// The update screen's state and its calls into the host (host.update.*):
// check the signed release, download it with progress and cancel, install
// it, restart, or go back to the kept previous package. Texts from the host
// are shown as plain text.
import { reactive } from 'vue';
import { invoke, listen, storeGet, storeSet } from '../host.js';
import { t } from '../locale.js';
import { showDialog, showMessage } from '../stores/ui.js';
import { createLogger } from '../../log.js';

const log = createLogger('Update');

const CHECK_AT_START_KEY = 'checkUpdatesAtStart';

export const upd = reactive({
  open: false,
  // 'idle' | 'checking' | 'current' | 'available' | 'downloading' | 'downloaded'
  // | 'cancelled' | 'installing' | 'installed' | 'opened' | 'refused'
  phase: 'idle',
  info: { current: '', installer: '', previous: null },
  release: null,
  received: 0,
  total: 0,
  error: '',
  rolledBack: false,
  checkAtStart: true,
});

let cancelRequested = false;
let listening = false;

function listenProgress() {
  if (listening) return;
  listening = true;
  listen('update-progress', (e) => {
    const p = e?.payload ?? e;
    if (upd.phase !== 'downloading') return;
    upd.received = Number(p?.received) || 0;
    upd.total = Number(p?.total) || upd.total;
  }).catch(() => {});
}

export async function loadInfo() {
  try {
    upd.info = await invoke('host.update.info');
  } catch (e) {
    log.error('info:', e);
  }
  return upd.info;
}

/** The version this program is (for Help → About). */
export async function programVersion() {
  if (!upd.info.current) await loadInfo();
  return upd.info.current;
}

export async function openScreen() {
  upd.open = true;
  upd.checkAtStart = (await storeGet(CHECK_AT_START_KEY, true)) !== false;
  await loadInfo();
  if (!['downloading', 'installing', 'downloaded', 'installed', 'opened'].includes(upd.phase)) await check();
}

export function closeScreen() {
  if (upd.phase === 'downloading' || upd.phase === 'installing') return;
  upd.open = false;
}

export async function check() {
  upd.phase = 'checking';
  upd.error = '';
  try {
    const answer = await invoke('host.update.check');
    upd.release = answer.release;
    upd.phase = answer.available ? 'available' : 'current';
  } catch (e) {
    upd.release = null;
    upd.error = String(e?.message ?? e);
    upd.phase = 'refused';
  }
}

export async function download() {
  listenProgress();
  cancelRequested = false;
  upd.received = 0;
  upd.total = upd.release?.size ?? 0;
  upd.error = '';
  upd.phase = 'downloading';
  try {
    await invoke('host.update.download');
    upd.received = upd.total;
    upd.phase = 'downloaded';
  } catch (e) {
    upd.error = cancelRequested ? '' : String(e?.message ?? e);
    upd.phase = cancelRequested ? 'cancelled' : 'refused';
  }
}

export async function cancelDownload() {
  cancelRequested = true;
  await invoke('host.update.cancel').catch(() => {});
}

export async function install() {
  upd.phase = 'installing';
  upd.error = '';
  try {
    const outcome = await invoke('host.update.install');
    upd.info.installer = outcome.method;
    upd.phase = outcome.installed ? 'installed' : 'opened';
  } catch (e) {
    upd.error = String(e?.message ?? e);
    upd.phase = 'refused';
  }
}

export async function goBack() {
  const previous = upd.info.previous;
  if (!previous) return;
  const ok = await showDialog({ title: t('update_go_back'), content: t('update_go_back_confirm', { version: previous }) });
  if (!ok) return;
  upd.phase = 'installing';
  upd.error = '';
  try {
    const outcome = await invoke('host.update.go_back');
    upd.rolledBack = true;
    upd.phase = outcome.installed ? 'installed' : 'opened';
  } catch (e) {
    upd.error = String(e?.message ?? e);
    upd.phase = 'refused';
  }
}

export async function restart() {
  try {
    await invoke('host.restart');
  } catch (e) {
    showMessage(`${t('update_restart_failed')}: ${e?.message ?? e}`, 'error', 6000);
  }
}

export function setCheckAtStart(value) {
  upd.checkAtStart = value;
  storeSet(CHECK_AT_START_KEY, value);
}

/** The one check at start-up (a setting, on by default): a notice when a newer release is out. */
export async function checkAtStartup() {
  upd.checkAtStart = (await storeGet(CHECK_AT_START_KEY, true)) !== false;
  if (!upd.checkAtStart) return;
  try {
    const answer = await invoke('host.update.check');
    if (!answer.available) return;
    upd.release = answer.release;
    if (upd.phase === 'idle') upd.phase = 'available';
    showMessage(t('update_available_notice', { version: answer.release.version }), 'info', 8000);
  } catch (e) {
    log.warn('start-up check:', e);
  }
}
