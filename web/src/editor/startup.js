// What the editor does when the page opens, in order: read the settings,
// hand the work directory to the host (asking for one on the first run),
// start an empty project, offer an autosave left by a crash, then start
// autosaving, listening for file drops and loading the plug-ins.
import { loadSettings, settings } from './stores/settings.js';
import { newDocument, project, replaceDocument } from './stores/project.js';
import { ensureWorkDir } from './actions/work_dir.js';
import { offerRecovery, startAutosave } from './actions/project_file.js';
import { startFileDrop } from './actions/file_drop.js';
import { startPlugins } from './plugins.js';
import { createEditorServices } from './services.js';

export async function startEditor() {
  await loadSettings();
  replaceDocument(newDocument(settings.workDir ?? ''), null);
  startFileDrop();
  await ensureWorkDir();
  project.doc.workDir = settings.workDir ?? '';
  await offerRecovery();
  startAutosave();
  await startPlugins(createEditorServices());
}
