// Entry of the plugin-whisper plug-in.
import { defineEmptyPlugin } from '../shared/empty-plugin.js';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-whisper', name: 'plugin whisper', title: '专业音频转字幕', version: '0.0.1' };

export default defineEmptyPlugin(PLUGIN_INFO, manifest);
