// Project files: new, open, save, save as, recent projects, autosave with
// recovery after a crash, and relinking media that moved.
import { convertFileSrc, exists, invoke, isHostGone, listen, openDialog, saveDialog, saveTextAtomically, storeDelete, storeGet, storeSet } from '../host.js';
import { t } from '../locale.js';
import { autosavePathFor, baseName, parseProject, PROJECT_EXTENSION, pushRecent, relinkByName, serializeProject } from '../project/format.js';
import { changeDocument, markSaved, newDocument, project, replaceDocument } from '../stores/project.js';
import { playback } from '../stores/playback.js';
import { selectClip } from '../stores/selection.js';
import { settings, setRecent } from '../stores/settings.js';
import { showDialog, showMessage } from '../stores/ui.js';
import { decorate, needsDecoration } from './media_import.js';
import { createLogger } from '../../log.js';

const log = createLogger('Editor');

// The store lists every instance's autosave: {path: {projectPath}}. An
// autosave file belongs to the instance writing it, which holds the host's
// lock on it while it lives; other instances neither offer nor delete it.
const AUTOSAVES_KEY = 'autosaves';
const LEGACY_AUTOSAVE_KEY = 'autosave';
let autosavedRevision = -1;
let autosaveTimer = 0;
// The autosave file this instance owns (claimed), and the suffix it uses when
// another instance owns the usual name.
let ownAutosave = null;
const instanceTag = Math.random().toString(36).slice(2, 8);

async function claim(path) {
  try {
    return await invoke('host.autosave.claim', { path });
  } catch (e) {
    log.error('autosave lock:', e);
    return false;
  }
}

async function release(path) {
  await invoke('host.autosave.release', { path }).catch(() => {});
}

async function autosaveEntries() {
  const entries = { ...(await storeGet(AUTOSAVES_KEY, {})) };
  const legacy = await storeGet(LEGACY_AUTOSAVE_KEY);
  if (legacy?.path && !entries[legacy.path]) entries[legacy.path] = { projectPath: legacy.projectPath ?? null };
  return entries;
}

async function setEntry(path, value) {
  const entries = { ...(await storeGet(AUTOSAVES_KEY, {})) };
  if (value) entries[path] = value;
  else delete entries[path];
  await storeSet(AUTOSAVES_KEY, entries);
  const legacy = await storeGet(LEGACY_AUTOSAVE_KEY);
  if (legacy?.path === path) await storeDelete(LEGACY_AUTOSAVE_KEY);
}

/** Where this instance autosaves now: the usual name, or its own variant when another instance owns that one. */
async function autosaveTarget() {
  let usual;
  if (project.path) usual = autosavePathFor(project.path);
  else if (settings.workDir) usual = `${settings.workDir.replace(/\/$/, '')}/autosave/untitled.${PROJECT_EXTENSION}.autosave`;
  else return null;
  const variant = usual.replace(/\.autosave$/, `.${instanceTag}.autosave`);
  if (ownAutosave === usual || ownAutosave === variant) return ownAutosave;
  for (const candidate of [usual, variant]) {
    if (await claim(candidate)) return candidate;
  }
  return null;
}

async function dropAutosave(path) {
  await invoke('native_remove', { path }).catch(() => {});
  await setEntry(path, null);
  await release(path);
}

/** Deletes this instance's autosave (saved, discarded or replaced by another document). */
async function forgetAutosave() {
  autosavedRevision = project.revision;
  if (!ownAutosave) return;
  const path = ownAutosave;
  ownAutosave = null;
  await dropAutosave(path);
}

/** Writes the unsaved state beside the project (or in the work dir for an untitled one). */
export async function autosaveNow() {
  if (!project.dirty || project.revision === autosavedRevision) return false;
  const path = await autosaveTarget();
  if (!path) return false;
  const previous = ownAutosave;
  ownAutosave = path;
  const revision = project.revision;
  try {
    // The store names the file first: a crash between the two steps leaves
    // an entry whose file is missing (ignored at start), never a file
    // nobody will offer back.
    await setEntry(path, { projectPath: project.path });
    await saveTextAtomically(path, serializeProject(project.doc));
    autosavedRevision = revision;
    // The project got a new name: its old autosave is replaced.
    if (previous && previous !== path) await dropAutosave(previous);
    return true;
  } catch (e) {
    log.error('autosave:', e);
    return false;
  }
}

export function startAutosave() {
  clearInterval(autosaveTimer);
  autosaveTimer = setInterval(autosaveNow, settings.autosaveSeconds * 1000);
}

async function confirmDiscard() {
  if (!project.dirty) return true;
  return showDialog({ title: t('unsaved_title'), content: t('unsaved_prompt') });
}

function resetView() {
  selectClip(null);
  playback.playing = false;
  playback.time = 0;
}

export async function newProject({ force = false } = {}) {
  if (!force && !(await confirmDiscard())) return false;
  await forgetAutosave();
  replaceDocument(newDocument(settings.workDir ?? ''), null);
  resetView();
  return true;
}

/** Marks media whose files are gone and offers to look for them in a folder. */
export async function checkMissing({ offer = true } = {}) {
  const media = [...project.doc.media];
  const present = await Promise.all(media.map((m) => exists(m.file.raw)));
  const missing = media.filter((m, i) => !present[i]);
  if (media.some((m, i) => present[i] !== !m.missing)) {
    changeDocument(() => media.forEach((m, i) => (m.missing = !present[i])), { persistent: false });
  }
  if (missing.length && offer && (await showDialog({ title: t('relink_title'), content: t('relink_prompt', { n: missing.length }) }))) {
    const { value } = await openDialog({ title: t('relink_title'), directory: true });
    if (typeof value === 'string') await relinkFromFolder(value, missing);
  }
  return missing;
}

/** Points missing media at files of the same name in `folder`. */
export async function relinkFromFolder(folder, missing = project.doc.media.filter((m) => m.missing)) {
  let names = [];
  try {
    names = await invoke('native_read_files', { path: folder });
  } catch (e) {
    showMessage(String(e), 'error');
    return 0;
  }
  const found = relinkByName(missing, names.map((n) => `${folder.replace(/\/$/, '')}/${baseName(n)}`));
  for (const { uuid, raw } of found) relinkMedia(uuid, raw);
  showMessage(t('relink_done', { n: found.length }), found.length ? 'success' : 'warning');
  return found.length;
}

export function relinkMedia(uuid, raw) {
  const m = project.doc.media.find((x) => x.uuid === uuid);
  if (!m) return;
  changeDocument(() => {
    m.file = { raw, assetURL: convertFileSrc(raw) };
    m.missing = false;
    m.label = baseName(raw);
  });
  decorate(m);
}

async function loadProjectText(path) {
  const text = await invoke('native_read_text', { path });
  // The media a project names may be loaded once the project was opened
  // (the host checks that the person handed it over).
  await invoke('host.grant_project_media', { path }).catch((e) => log.warn('media grant:', e));
  return parseProject(text, convertFileSrc);
}

export async function openProjectPath(path, { skipConfirm = false } = {}) {
  if (!skipConfirm && !(await confirmDiscard())) return false;
  let doc;
  try {
    doc = await loadProjectText(path);
  } catch (e) {
    showMessage(`${t('open_failed')}: ${e.message ?? e}`, 'error', 6000);
    if (settings.recent.includes(path) && !(await exists(path))) setRecent(settings.recent.filter((p) => p !== path));
    return false;
  }
  await forgetAutosave();
  replaceDocument(doc, path);
  resetView();
  setRecent(pushRecent(settings.recent, path));
  await checkMissing();
  for (const m of project.doc.media) if (needsDecoration(m)) decorate(m);
  return true;
}

/**
 * Opens the project the program was asked to open (its command line, or a
 * later launch of a double-clicked file handed to this one); other files
 * are left alone. Also listens for later requests.
 */
let listeningForOpen = false;
export async function openRequestedFiles() {
  if (!listeningForOpen) {
    listeningForOpen = true;
    listen('open-files', () => openRequestedFiles()).catch(() => {});
  }
  let files = [];
  try {
    files = await invoke('host.open_files.take');
  } catch {
    return;
  }
  const projectFile = (files ?? []).find((p) => typeof p === 'string' && p.endsWith(`.${PROJECT_EXTENSION}`));
  if (projectFile) await openProjectPath(projectFile);
}

export async function openProject() {
  if (!(await confirmDiscard())) return false;
  const { value, unavailable } = await openDialog({ title: t('project_open'), defaultPath: settings.workDir ?? undefined, filters: [{ name: t('filter_project'), extensions: [PROJECT_EXTENSION] }] });
  if (unavailable) showMessage(unavailable, 'error');
  if (typeof value !== 'string') return false;
  return openProjectPath(value, { skipConfirm: true });
}

async function writeProject(path) {
  try {
    await saveTextAtomically(path, serializeProject(project.doc));
  } catch (e) {
    showMessage(`${t('save_failed')}: ${e}`, 'error', 6000);
    return false;
  }
  markSaved(path);
  await forgetAutosave();
  setRecent(pushRecent(settings.recent, path));
  showMessage(t('saved'), 'success');
  return true;
}

// Without a host nothing can be written: say so instead of failing quietly.
function refusedWithoutHost() {
  if (!isHostGone()) return false;
  showMessage(t('host_gone_save'), 'error', 6000);
  return true;
}

export async function saveProjectAs() {
  if (refusedWithoutHost()) return false;
  const suggested = project.path ?? `${(settings.workDir ?? '').replace(/\/$/, '')}/${t('untitled')}.${PROJECT_EXTENSION}`;
  const { value, unavailable } = await saveDialog({ title: t('project_save_as'), defaultPath: suggested, filters: [{ name: t('filter_project'), extensions: [PROJECT_EXTENSION] }] });
  if (unavailable) showMessage(unavailable, 'error');
  if (typeof value !== 'string') return false;
  const path = value.endsWith(`.${PROJECT_EXTENSION}`) ? value : `${value}.${PROJECT_EXTENSION}`;
  return writeProject(path);
}

export async function saveProject() {
  if (refusedWithoutHost()) return false;
  if (!project.path) return saveProjectAs();
  return writeProject(project.path);
}

/**
 * At start: offers an autosave left by a crash (or a quit without saving).
 * Autosaves that a running instance owns are left alone. Answers whether
 * one was taken.
 */
export async function offerRecovery() {
  for (const [path, entry] of Object.entries(await autosaveEntries())) {
    if (!(await claim(path))) continue;
    if (!(await exists(path))) {
      await setEntry(path, null);
      await release(path);
      continue;
    }
    ownAutosave = path;
    if (!(await showDialog({ title: t('recover_title'), content: t('recover_prompt') }))) {
      await forgetAutosave();
      continue;
    }
    try {
      const doc = await loadProjectText(path);
      replaceDocument(doc, typeof entry?.projectPath === 'string' ? entry.projectPath : null, { dirty: true });
    } catch (e) {
      showMessage(`${t('open_failed')}: ${e.message ?? e}`, 'error', 6000);
      return false;
    }
    await checkMissing();
    for (const m of project.doc.media) if (needsDecoration(m)) decorate(m);
    return true;
  }
  return false;
}

/** The window is closing: keep unsaved edits in the autosave file first. */
export async function beforeQuit() {
  await autosaveNow();
}
