// Entry of the plugin-transition plug-in: the WGSL transition editor.
import { definePanelPlugin } from '../../src/plugins/sdk/index.js';
import TransitionEditor from './TransitionEditor.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-transition', name: 'plugin transition', title: '转场效果编辑器', version: '1.0.0' };

// The editor's texts for the plug-in in each interface language are the
// manifest's `localized`: it shows them before this module is loaded.
export default definePanelPlugin(PLUGIN_INFO, TransitionEditor, manifest);
