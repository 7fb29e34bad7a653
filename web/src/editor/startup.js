// What the editor does when the page opens, in order: read the settings,
// hand the work directory to the host (asking for one on the first run),
// start an empty project, offer an autosave left by a crash, open a project
// the program was started with (a double-clicked file), then start
// autosaving, listening for file drops, loading the plug-ins and the one
// update check at start-up.
import { loadSettings, settings } from './stores/settings.js';
import { newDocument, project, replaceDocument } from './stores/project.js';
import { ensureWorkDir } from './actions/work_dir.js';
import { offerRecovery, openRequestedFiles, startAutosave } from './actions/project_file.js';
import { startFileDrop } from './actions/file_drop.js';
import { startPlugins } from './plugins.js';
import { createEditorServices } from './services.js';
import { checkAtStartup } from './update/store.js';

export async function startEditor() {
  await loadSettings();
  replaceDocument(newDocument(settings.workDir ?? ''), null);
  startFileDrop();
  await ensureWorkDir();
  project.doc.workDir = settings.workDir ?? '';
  await offerRecovery();
  await openRequestedFiles();
  startAutosave();
  await startPlugins(createEditorServices());
  checkAtStartup();
}
