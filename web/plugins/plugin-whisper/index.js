// Entry of the plugin-whisper plug-in: the speech-to-subtitle panel. Its
// recognition worker (asr-worker.js) and ONNX Runtime's files (ort/) are
// built beside this module by build-worker.js.
import { h } from 'vue';
import { definePlugin } from '../../src/plugins/sdk/index.js';
import WhisperPanel from './panel/WhisperPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-whisper', name: 'plugin whisper', title: '音频转字幕', version: '0.0.1' };

const Panel = {
  name: 'plugin-whisper-panel',
  props: ['popup', 'data'],
  setup: (props) => () => h(WhisperPanel, { info: { ...PLUGIN_INFO, description: manifest.description }, popup: props.popup, data: props.data }),
};

// What the editor shows for the plug-in in each interface language.
const LOCALIZED = { zh: { name: '音频转字幕' }, en: { name: 'Audio to Subtitles', description: 'Recognises speech and turns it into subtitles' } };

export default definePlugin(PLUGIN_INFO, Panel, manifest, LOCALIZED);
