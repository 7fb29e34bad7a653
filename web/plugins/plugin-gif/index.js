// Entry of the GIF maker plug-in.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import GifPanel from './GifPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-gif', name: 'plugin gif', title: 'GIF 创作编辑器：表情动画，游戏动画，动态贴纸', version: '1.0.0' };

const Panel = {
  name: 'plugin-gif-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(GifPanel, { info: PLUGIN_INFO, popup: props.popup, data: props.data }),
};

// What the editor shows for the plug-in in each interface language.
const LOCALIZED = { en: { description: 'Turns video frames or images into high-quality GIF animations' } };

export default definePlugin(PLUGIN_INFO, Panel, manifest, LOCALIZED);
