// Entry of the plugin-gif plug-in.
import { defineEmptyPlugin } from '../shared/empty-plugin.js';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-gif', name: 'plugin gif', title: 'GIF 创作编辑器：表情动画，游戏动画，动态贴纸', version: '1.0.0' };

export default defineEmptyPlugin(PLUGIN_INFO, manifest);
