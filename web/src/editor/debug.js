// The editor's state for tests and the benchmark page (window.fennlowEditor).
export { project, edit, undo, redo, replaceDocument } from './stores/project.js';
export { playback } from './stores/playback.js';
export { settings } from './stores/settings.js';
export { selectedClipUuid, selectedTrackUuid } from './stores/selection.js';
export { ui } from './stores/ui.js';
export { view } from './composables/useTimeline.js';
export { serializeProject, parseProject } from './project/format.js';
export { autosaveNow } from './composables/useProjectFile.js';
export * as ops from './timeline/ops.js';
export { openProjectPath } from './composables/useProjectFile.js';
export { nextTick } from 'vue';
export { library } from './transitions/library.js';
export { ext as extensions } from './extensions/store.js';
