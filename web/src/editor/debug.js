// The editor's state for tests and the benchmark page (window.fennlowEditor).
export { project, edit, undo, redo, replaceDocument } from './stores/project.js';
export { playback } from './stores/playback.js';
export { settings } from './stores/settings.js';
export { selectedClips, selectedClipUuid, selectedTrackUuid } from './stores/selection.js';
export { snapshotOf } from './export/plan.js';
export { ui } from './stores/ui.js';
export { view } from './actions/timeline_edits.js';
export { serializeProject, parseProject } from './project/format.js';
export { autosaveNow } from './actions/project_file.js';
export * as ops from './timeline/ops.js';
export { openProjectPath } from './actions/project_file.js';
export { nextTick } from 'vue';
export { library } from './transitions/library.js';
export { ext as extensions } from './extensions/store.js';
