// Entry of the plugin-rmbg plug-in.
import { defineEmptyPlugin } from '../shared/empty-plugin.js';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-rmbg', name: 'plugin rmbg', title: '全能抠图：人像背景移除', version: '1.0.0' };

export default defineEmptyPlugin(PLUGIN_INFO, manifest);
