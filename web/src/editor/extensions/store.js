// The extension screen's state and its calls into the host: the private
// environment, the gateway's state, installed extensions, the catalogue,
// console steps (clone, update, dependencies) and node runs. Every text
// that comes from the host or an extension is kept as plain text.
import { reactive, watch } from 'vue';
import { invoke, listen, openDialog, storeGet, storeSet } from '../host.js';
import { t } from '../locale.js';
import { settings } from '../stores/settings.js';
import { showDialog, showMessage } from '../stores/ui.js';
import { importPaths } from '../actions/media_import.js';
import {
  DEFAULT_CATALOGUE_URL,
  MEDIA_KINDS,
  collectInputs,
  defaultValues,
  executeOutcome,
  formFields,
  installedRows,
  mediaPaths,
  parseCatalogue,
  progressOf,
  repoFolderName,
  resultText,
} from './model.js';

const CATALOGUE_KEY = 'extensionCatalogueUrl';
const CONSOLE_CLOSE_MS = 3000;

export const ext = reactive({
  open: false,
  // Environment: 'unknown' | 'no_workdir' | 'missing' | 'unpacking' | 'ready' | 'failed'.
  env: { state: 'unknown', text: '' },
  // Gateway, from python-status: 'closed' | 'starting' | 'ready'.
  gateway: { state: 'closed', port: null, reason: '' },
  installed: { rows: [], pythonVersion: '', loading: false, error: '' },
  // What each extension's dependency installation added: {id: ["Name version", ...]}.
  packages: {},
  details: { id: null, manifest: null, fields: [], values: {}, errors: {}, loading: false, error: '' },
  catalogue: { url: DEFAULT_CATALOGUE_URL, entries: [], loading: false, error: '', fetched: false },
  repoUrl: '',
  busy: '',
  console: { open: false, title: '', lines: [], state: 'idle', result: '', pinned: false },
  consoleHistory: [],
  run: { id: null, state: 'idle', message: '', progress: null, result: undefined, resultText: '', media: [], error: '', traceback: '', cancelText: '' },
});

// Events are followed from the start, so the gateway's state is known when
// the screen opens.
let listening = false;
export function followHostEvents() {
  if (listening) return;
  listening = true;
  listen('python-status', ({ payload }) => {
    if (payload?.status === 'ready') Object.assign(ext.gateway, { state: 'ready', port: payload.port ?? null, reason: '' });
    else if (payload?.status === 'closed') Object.assign(ext.gateway, { state: 'closed', port: null, reason: String(payload.reason ?? '') });
  }).catch(() => {});
  listen('python-console', ({ payload }) => {
    if (ext.console.state !== 'running') return;
    ext.console.lines.push(String(payload?.line ?? ''));
  }).catch(() => {});
  listen('python-event', ({ payload }) => {
    if (ext.run.state !== 'running') return;
    const p = progressOf(payload, ext.run.id);
    if (!p) return;
    ext.run.message = p.message;
    if (p.value !== null) ext.run.progress = p.value;
  }).catch(() => {});
}

export async function openScreen() {
  followHostEvents();
  ext.open = true;
  const url = await storeGet(CATALOGUE_KEY);
  if (typeof url === 'string' && url.trim()) ext.catalogue.url = url;
  await checkEnv();
  if (ext.env.state === 'ready') await loadInstalled();
}

// Everything here lives in the work directory's python/ folder: a new work
// directory is a new environment and a new set of extensions.
watch(
  () => settings.workDir,
  async (dir) => {
    Object.assign(ext.env, { state: 'unknown', text: '' });
    Object.assign(ext.installed, { rows: [], pythonVersion: '', error: '' });
    clearDetails();
    if (!ext.open || !dir) return;
    // The editor tells the host after it has changed the setting.
    const base = dir.replace(/[\\/]+$/, '');
    for (let i = 0; i < 40; i++) {
      const root = await invoke('get_python_user_root').catch(() => '');
      if (root.startsWith(base)) break;
      await new Promise((r) => setTimeout(r, 50));
    }
    await checkEnv();
    if (ext.env.state === 'ready') await loadInstalled();
  },
);

export function closeScreen() {
  ext.open = false;
}

// While the gateway is needed and not yet up it is "starting".
async function withGateway(job) {
  if (ext.gateway.state !== 'ready') ext.gateway.state = 'starting';
  try {
    return await job();
  } finally {
    if (ext.gateway.state === 'starting') ext.gateway.state = 'closed';
  }
}

// --- Environment -----------------------------------------------------------

export async function checkEnv() {
  const root = await invoke('get_python_user_root').catch(() => '');
  if (!root) {
    Object.assign(ext.env, { state: 'no_workdir', text: '' });
    return;
  }
  try {
    const ready = await invoke('check_python_env_status');
    if (ready) Object.assign(ext.env, { state: 'ready', text: '' });
    else if (ext.env.state !== 'unpacking') Object.assign(ext.env, { state: 'missing', text: '' });
  } catch (e) {
    Object.assign(ext.env, { state: 'failed', text: String(e) });
  }
}

export async function provision() {
  // Listening before the unpack starts, so its end is not missed.
  let unpacked;
  const ended = new Promise((resolve) => (unpacked = resolve));
  const stop = await listen('python-env-unpacked', ({ payload }) => unpacked(payload ?? {}));
  try {
    try {
      await invoke('init_extension_env');
    } catch (e) {
      Object.assign(ext.env, { state: 'failed', text: String(e) });
      return;
    }
    Object.assign(ext.env, { state: 'unpacking', text: '' });
    // Ready already (nothing to unpack), or the host says when the unpack ends.
    let outcome;
    try {
      outcome = (await invoke('check_python_env_status')) ? { ok: true } : await ended;
    } catch (e) {
      outcome = { ok: false, error: e };
    }
    if (outcome.ok) Object.assign(ext.env, { state: 'ready', text: '' });
    else Object.assign(ext.env, { state: 'failed', text: String(outcome.error ?? '') });
  } finally {
    stop();
  }
  if (ext.env.state === 'ready') await loadInstalled();
}

export async function restartGateway() {
  ext.gateway.state = 'starting';
  try {
    const port = await invoke('restart_python_gateway');
    Object.assign(ext.gateway, { state: 'ready', port, reason: '' });
  } catch (e) {
    Object.assign(ext.gateway, { state: 'closed', port: null, reason: '' });
    showMessage(String(e), 'error', 8000);
  }
}

// --- Installed extensions --------------------------------------------------

function takeList(list) {
  ext.installed.rows = installedRows(list);
  ext.installed.pythonVersion = typeof list?.python_version === 'string' ? list.python_version : '';
  ext.installed.error = '';
  if (!ext.details.id) return;
  const selected = ext.installed.rows.find((r) => r.id === ext.details.id);
  if (!selected) clearDetails();
  else if (ext.run.state !== 'running') showDetails(selected, { reload: true });
}

/** The list: the host's cache, else asked from the gateway. `force` reloads every extension in the gateway. */
export async function loadInstalled({ force = false } = {}) {
  ext.installed.loading = true;
  try {
    const list = force
      ? await withGateway(() => invoke('fetch_python_gateway', { method: 'GET', path: 'plugins?force=true' }))
      : await withGateway(() => invoke('get_python_plugins', { enable_gateway: true }));
    takeList(list);
  } catch (e) {
    ext.installed.error = String(e);
  } finally {
    ext.installed.loading = false;
  }
  await loadPackages();
}

/** What each extension's dependency installation added to the environment. */
export async function loadPackages() {
  try {
    const record = await invoke('get_python_plugin_packages');
    ext.packages = record && typeof record === 'object' ? record : {};
  } catch {
    ext.packages = {};
  }
}

function clearDetails() {
  Object.assign(ext.details, { id: null, manifest: null, fields: [], values: {}, errors: {}, loading: false, error: '' });
  resetRun(null);
}

/**
 * Shows an extension's node. `reload` (after the list was reloaded) reads
 * the manifest again and keeps the values of inputs that are still there.
 */
export async function showDetails(row, { reload = false } = {}) {
  // A running node keeps its panel: its progress and Cancel live there.
  if (ext.run.state === 'running' && ext.run.id !== row.id) {
    showMessage(t('ext_run_busy'), 'warning');
    return;
  }
  const same = ext.details.id === row.id;
  if (same && !reload && ext.details.manifest) return;
  const kept = same && reload ? { ...ext.details.values } : {};
  Object.assign(ext.details, { id: row.id, manifest: null, fields: [], values: {}, errors: {}, loading: true, error: row.error });
  if (!same) resetRun(row.id);
  if (row.error) {
    ext.details.loading = false;
    return;
  }
  try {
    const manifest = await invoke('get_python_plugin_manifest', { path: row.path });
    if (ext.details.id !== row.id) return;
    const fields = formFields(manifest?.inputs);
    const values = defaultValues(fields);
    for (const f of fields) if (f.name in kept) values[f.name] = kept[f.name];
    Object.assign(ext.details, { manifest, fields, values });
  } catch (e) {
    if (ext.details.id === row.id) ext.details.error = String(e);
  } finally {
    if (ext.details.id === row.id) ext.details.loading = false;
  }
}

// --- Console steps ---------------------------------------------------------

let closeTimer = 0;

/**
 * Runs one host command that streams python-console lines; answers true on
 * success. With `stay`, a success stays on screen too (the last step of a
 * flow: its result is what the user waits for).
 */
export async function consoleStep(title, command, args, { stay = false } = {}) {
  clearTimeout(closeTimer);
  Object.assign(ext.console, { open: true, title, lines: [], state: 'running', result: '', pinned: false });
  let ok = true;
  try {
    await invoke(command, args);
    ext.console.result = t('ext_console_ok');
  } catch (e) {
    ok = false;
    ext.console.result = String(e);
  }
  ext.console.state = ok ? 'ok' : 'failed';
  ext.consoleHistory.push({ title, command, lines: [...ext.console.lines], ok, result: ext.console.result });
  // A failure stays until the user closes it; a success closes by itself
  // unless the user has taken hold of the panel.
  if (ok && !stay) closeTimer = setTimeout(() => !ext.console.pinned && ext.console.state === 'ok' && closeConsole(), CONSOLE_CLOSE_MS);
  return ok;
}

export function closeConsole() {
  clearTimeout(closeTimer);
  ext.console.open = false;
}

export function pinConsole() {
  ext.console.pinned = true;
}

export async function copyConsole() {
  pinConsole();
  const body = [ext.console.title, ...ext.console.lines, ext.console.result].join('\n');
  try {
    await navigator.clipboard.writeText(body);
  } catch {
    const area = document.createElement('textarea');
    area.value = body;
    document.body.append(area);
    area.select();
    document.execCommand('copy');
    area.remove();
  }
  showMessage(t('ext_console_copied'));
}

async function busy(what, job) {
  if (ext.busy) return false;
  ext.busy = what;
  try {
    return await job();
  } finally {
    ext.busy = '';
  }
}

export function updateExtension(row) {
  return busy(`update:${row.id}`, async () => {
    const ok = await consoleStep(t('ext_console_update', { name: row.name }), 'update_python_plugin', { plugin_id: row.id });
    if (ok) await loadInstalled({ force: true });
    return ok;
  });
}

function installDependenciesStep(id, name) {
  return consoleStep(t('ext_console_requirements', { name }), 'install_python_plugin_dependencies', { plugin_id: id }, { stay: true });
}

export function installDependencies(row) {
  return busy(`deps:${row.id}`, async () => {
    const ok = await installDependenciesStep(row.id, row.name);
    if (ok) await loadInstalled({ force: true });
    return ok;
  });
}

export function uninstallExtension(row) {
  return busy(`uninstall:${row.id}`, async () => {
    const yes = await showDialog({ title: t('ext_uninstall'), content: t('ext_uninstall_confirm', { name: row.name, id: row.id }), okText: t('ext_uninstall') });
    if (yes !== true) return false;
    let answer;
    try {
      answer = await invoke('uninstall_python_plugin', { plugin_id: row.id });
    } catch (e) {
      showMessage(String(e), 'error', 8000);
      return false;
    }
    const remaining = Array.isArray(answer?.remaining_packages) ? answer.remaining_packages.map(String) : [];
    if (remaining.length) {
      await showDialog({ title: t('ext_uninstall'), content: t('ext_packages_remain', { name: row.name, list: remaining.join(', ') }), showCancel: false });
    }
    if (ext.details.id === row.id) clearDetails();
    await loadInstalled({ force: true });
    return true;
  });
}

/** Clones `url` into the Extensions folder (as `folder`, by default named after the address), then offers its dependencies. */
export function installFromRepository(url, name = null, folder = repoFolderName(url)) {
  return busy(`install:${url}`, async () => {
    if (!folder) {
      showMessage(t('ext_bad_repository'), 'error', 6000);
      return false;
    }
    let nodes;
    try {
      nodes = await invoke('get_python_nodes_path');
    } catch (e) {
      showMessage(String(e), 'error', 8000);
      return false;
    }
    const target = `${nodes.replace(/[\\/]+$/, '')}/${folder}`;
    const ok = await consoleStep(t('ext_console_clone', { name: name ?? folder }), 'git_clone_repository', { url, target_path: target });
    if (!ok) return false;
    const deps = await showDialog({ title: t('ext_deps_title'), content: t('ext_deps_offer', { name: name ?? folder }), okText: t('ext_install_deps') });
    if (deps === true) await installDependenciesStep(folder, name ?? folder);
    await loadInstalled({ force: true });
    return true;
  });
}

/** Installs an extension from a folder on this machine, chosen with the folder dialog. */
export async function installFromFolder() {
  const { value, unavailable } = await openDialog({ title: t('ext_install_folder'), directory: true });
  if (unavailable) showMessage(unavailable, 'error', 6000);
  if (typeof value !== 'string') return false;
  return installFromRepository(value);
}

// --- Catalogue -------------------------------------------------------------

export async function fetchCatalogue() {
  const url = ext.catalogue.url.trim();
  ext.catalogue.loading = true;
  ext.catalogue.error = '';
  await storeSet(CATALOGUE_KEY, url);
  try {
    const json = await invoke('fetch_remote_python_extensions', { url });
    ext.catalogue.entries = parseCatalogue(json);
    ext.catalogue.fetched = true;
  } catch (e) {
    ext.catalogue.entries = [];
    ext.catalogue.error = e?.code === 'not_catalogue' ? t('ext_catalogue_invalid') : String(e);
  } finally {
    ext.catalogue.loading = false;
  }
}

export function isInstalled(entry) {
  return ext.installed.rows.some((r) => r.id === entry.id);
}

// --- Running a node --------------------------------------------------------

function resetRun(id) {
  Object.assign(ext.run, { id, state: 'idle', message: '', progress: null, result: undefined, resultText: '', media: [], error: '', traceback: '', cancelText: '' });
}

export async function chooseFile(field) {
  const filters = field.media === 'any' ? undefined : [{ name: field.media, extensions: MEDIA_KINDS[field.media] }];
  const { value, unavailable } = await openDialog({ title: field.label, filters });
  if (unavailable) showMessage(t('ext_no_dialog'), 'warning', 5000);
  if (typeof value === 'string' && value) ext.details.values[field.name] = value;
}

export async function runNode() {
  const id = ext.details.id;
  if (!id || ext.run.state === 'running') return;
  const { inputs, errors } = collectInputs(ext.details.fields, ext.details.values);
  ext.details.errors = errors;
  if (Object.keys(errors).length) return;
  resetRun(id);
  ext.run.state = 'running';
  let answer;
  try {
    answer = await withGateway(() => invoke('fetch_python_gateway', { method: 'POST', path: 'execute', data: { plugin_id: id, inputs } }));
  } catch (e) {
    Object.assign(ext.run, { state: 'failed', error: String(e) });
    return;
  }
  if (ext.run.id !== id) return;
  const outcome = executeOutcome(answer);
  if (outcome.state === 'done') {
    Object.assign(ext.run, { state: 'done', result: outcome.result, resultText: resultText(outcome.result), media: mediaPaths(outcome.result), progress: 100 });
  } else if (outcome.state === 'cancelled') {
    Object.assign(ext.run, { state: 'cancelled', error: outcome.message });
  } else {
    Object.assign(ext.run, { state: 'failed', error: outcome.message, traceback: outcome.traceback });
  }
}

export async function cancelRun() {
  if (ext.run.state !== 'running') return;
  try {
    const answer = await invoke('fetch_python_gateway', { method: 'POST', path: 'cancel' });
    ext.run.cancelText = String(answer?.message ?? '');
  } catch (e) {
    ext.run.cancelText = String(e);
  }
}

export async function addResultToBin(path) {
  const added = await importPaths([path]);
  if (added.length) showMessage(t('ext_added_to_bin'));
}
