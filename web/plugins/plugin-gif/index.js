// Entry of the GIF maker plug-in.
import { definePanelPlugin } from '../../src/plugins/sdk/index.js';
import GifPanel from './GifPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-gif', name: 'plugin gif', title: 'GIF 创作编辑器：表情动画，游戏动画，动态贴纸', version: '1.0.0' };

// The editor's texts for the plug-in in each interface language are the
// manifest's `localized`: it shows them before this module is loaded.
export default definePanelPlugin(PLUGIN_INFO, GifPanel, manifest);
