// Entry of the background-removal plug-in.
import { definePanelPlugin } from '../../src/plugins/sdk/index.js';
import manifest from './index.json';
import RmbgPanel from './RmbgPanel.vue';
import './style.css';

export const PLUGIN_INFO = { id: 'plugin-rmbg', name: 'plugin rmbg', title: '全能抠图：人像背景移除', version: '1.0.0' };

// The editor's texts for the plug-in in each interface language are the
// manifest's `localized`: it shows them before this module is loaded.
export default definePanelPlugin(PLUGIN_INFO, RmbgPanel, manifest);
