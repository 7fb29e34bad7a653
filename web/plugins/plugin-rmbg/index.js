// Entry of the background-removal plug-in.
import { definePanelPlugin } from '../../src/plugins/sdk/index.js';
import manifest from './index.json';
import RmbgPanel from './RmbgPanel.vue';
import './style.css';

export const PLUGIN_INFO = { id: 'plugin-rmbg', name: 'plugin rmbg', title: '全能抠图：人像背景移除', version: '1.0.0' };

// What the editor shows for the plug-in in each interface language.
const LOCALIZED = { en: { description: 'AI-based automatic background removal' } };

export default definePanelPlugin(PLUGIN_INFO, RmbgPanel, manifest, LOCALIZED);
