// Entry of the plugin-whisper plug-in.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import EmptyPanel from '../shared/EmptyPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = {
  id: 'plugin-whisper',
  name: 'plugin whisper',
  title: '专业音频转字幕',
  version: '0.0.1',
};

const Panel = {
  name: 'plugin-whisper-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(EmptyPanel, { info: PLUGIN_INFO, popup: props.popup, data: props.data }),
};

export default definePlugin(PLUGIN_INFO, Panel, manifest);
