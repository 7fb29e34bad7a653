// Entry of the plugin-whisper plug-in: the speech-to-subtitle panel. Its
// recognition worker (asr-worker.js) and ONNX Runtime's files (ort/) are
// built beside this module by build-worker.js.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import WhisperPanel from './panel/WhisperPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-whisper', name: 'plugin whisper', title: '专业音频转字幕', version: '0.0.1' };

const Panel = {
  name: 'plugin-whisper-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(WhisperPanel, { info: { ...PLUGIN_INFO, description: manifest.description }, popup: props.popup, data: props.data }),
};

export default definePlugin(PLUGIN_INFO, Panel, manifest);
