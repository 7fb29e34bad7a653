// Entry of the plugin-whisper plug-in: the speech-to-subtitle panel. Its
// recognition worker (asr-worker.js) and ONNX Runtime's files (ort/) are
// built beside this module by build-worker.js.
import { definePanelPlugin } from '../../src/plugins/sdk/index.js';
import WhisperPanel from './panel/WhisperPanel.vue';
import manifest from './index.json';

export const PLUGIN_INFO = { id: 'plugin-whisper', name: 'plugin whisper', title: '音频转字幕', version: '0.0.1' };

// The editor's texts for the plug-in in each interface language are the
// manifest's `localized`: it shows them before this module is loaded.
export default definePanelPlugin(PLUGIN_INFO, WhisperPanel, manifest);
