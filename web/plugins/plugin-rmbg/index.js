// Entry of the plugin-rmbg plug-in.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import EmptyPanel from '../shared/EmptyPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = {
  id: 'plugin-rmbg',
  name: 'plugin rmbg',
  title: '全能抠图：人像背景移除',
  version: '1.0.0',
};

const Panel = {
  name: 'plugin-rmbg-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(EmptyPanel, { info: PLUGIN_INFO, popup: props.popup, data: props.data }),
};

export default definePlugin(PLUGIN_INFO, Panel, manifest);
