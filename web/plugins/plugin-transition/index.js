// Entry of the plugin-transition plug-in: the WGSL transition editor.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import TransitionEditor from './TransitionEditor.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-transition', name: 'plugin transition', title: '转场效果编辑器', version: '1.0.0' };

const Panel = {
  name: 'plugin-transition-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(TransitionEditor, { info: PLUGIN_INFO, popup: props.popup, data: props.data }),
};

// What the editor shows for the plug-in in each interface language.
const LOCALIZED = { en: { description: 'Custom transition shaders' } };

export default definePlugin(PLUGIN_INFO, Panel, manifest, LOCALIZED);
