// Entry of the background-removal plug-in.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import manifest from './index.json';
import RmbgPanel from './RmbgPanel.vue';
import './style.css';

export const PLUGIN_INFO = { id: 'plugin-rmbg', name: 'plugin rmbg', title: '全能抠图：人像背景移除', version: '1.0.0' };

const Panel = {
  name: 'plugin-rmbg-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(RmbgPanel, { popup: props.popup, data: props.data, title: PLUGIN_INFO.title }),
};

// What the editor shows for the plug-in in each interface language.
const LOCALIZED = { en: { description: 'AI-based automatic background removal' } };

export default definePlugin(PLUGIN_INFO, Panel, manifest, LOCALIZED);
