// Project files: new, open, save, save as, recent projects, autosave with
// recovery after a crash, and relinking media that moved.
import { convertFileSrc, exists, invoke, openDialog, saveDialog, saveTextAtomically, storeDelete, storeGet, storeSet } from '../host.js';
import { t } from '../locale.js';
import { autosavePathFor, baseName, parseProject, PROJECT_EXTENSION, pushRecent, relinkByName, serializeProject } from '../project/format.js';
import { changeDocument, markSaved, newDocument, project, replaceDocument } from '../stores/project.js';
import { playback } from '../stores/playback.js';
import { selectClip } from '../stores/selection.js';
import { settings, setRecent } from '../stores/settings.js';
import { showDialog, showMessage } from '../stores/ui.js';
import { decorate } from './useMediaImport.js';

const AUTOSAVE_KEY = 'autosave';
let autosavedRevision = -1;
let autosaveTimer = 0;

function autosaveTarget() {
  if (project.path) return autosavePathFor(project.path);
  if (!settings.workDir) return null;
  return `${settings.workDir.replace(/\/$/, '')}/autosave/untitled.${PROJECT_EXTENSION}.autosave`;
}

async function forgetAutosave() {
  const entry = await storeGet(AUTOSAVE_KEY);
  if (entry?.path) await invoke('native_remove', { path: entry.path }).catch(() => {});
  await storeDelete(AUTOSAVE_KEY);
  autosavedRevision = project.revision;
}

/** Writes the unsaved state beside the project (or in the work dir for an untitled one). */
export async function autosaveNow() {
  if (!project.dirty || project.revision === autosavedRevision) return false;
  const path = autosaveTarget();
  if (!path) return false;
  const revision = project.revision;
  try {
    // The store names the file first: a crash between the two steps leaves
    // an entry whose file is missing (ignored at start), never a file
    // nobody will offer back.
    await storeSet(AUTOSAVE_KEY, { path, projectPath: project.path });
    await saveTextAtomically(path, serializeProject(project.doc));
    autosavedRevision = revision;
    return true;
  } catch (e) {
    console.error('[Editor] autosave:', e);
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
  await invoke('host.grant_project_media', { path }).catch((e) => console.warn('[Editor] media grant:', e));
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
  for (const m of project.doc.media) if (!m.missing && !m.thumb && !m.peaks) decorate(m);
  return true;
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
  const oldAutosave = await storeGet(AUTOSAVE_KEY);
  markSaved(path);
  if (oldAutosave?.path) await invoke('native_remove', { path: oldAutosave.path }).catch(() => {});
  await storeDelete(AUTOSAVE_KEY);
  autosavedRevision = project.revision;
  setRecent(pushRecent(settings.recent, path));
  showMessage(t('saved'), 'success');
  return true;
}

export async function saveProjectAs() {
  const suggested = project.path ?? `${(settings.workDir ?? '').replace(/\/$/, '')}/${t('untitled')}.${PROJECT_EXTENSION}`;
  const { value, unavailable } = await saveDialog({ title: t('project_save_as'), defaultPath: suggested, filters: [{ name: t('filter_project'), extensions: [PROJECT_EXTENSION] }] });
  if (unavailable) showMessage(unavailable, 'error');
  if (typeof value !== 'string') return false;
  const path = value.endsWith(`.${PROJECT_EXTENSION}`) ? value : `${value}.${PROJECT_EXTENSION}`;
  return writeProject(path);
}

export async function saveProject() {
  if (!project.path) return saveProjectAs();
  return writeProject(project.path);
}

/** At start: offers the autosave left by a crash (or a quit without saving). Answers whether it was taken. */
export async function offerRecovery() {
  const entry = await storeGet(AUTOSAVE_KEY);
  if (!entry?.path || !(await exists(entry.path))) {
    if (entry) await storeDelete(AUTOSAVE_KEY);
    return false;
  }
  if (!(await showDialog({ title: t('recover_title'), content: t('recover_prompt') }))) {
    await forgetAutosave();
    return false;
  }
  try {
    const doc = await loadProjectText(entry.path);
    replaceDocument(doc, typeof entry.projectPath === 'string' ? entry.projectPath : null, { dirty: true });
  } catch (e) {
    showMessage(`${t('open_failed')}: ${e.message ?? e}`, 'error', 6000);
    return false;
  }
  await checkMissing();
  for (const m of project.doc.media) if (!m.missing && !m.thumb && !m.peaks) decorate(m);
  return true;
}

/** The window is closing: keep unsaved edits in the autosave file first. */
export async function beforeQuit() {
  await autosaveNow();
}
