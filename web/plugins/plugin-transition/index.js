// Entry of the plugin-transition plug-in.
import { defineEmptyPlugin } from '../shared/empty-plugin.js';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-transition', name: 'plugin transition', title: '转场效果编辑器', version: '1.0.0' };

export default defineEmptyPlugin(PLUGIN_INFO, manifest);
