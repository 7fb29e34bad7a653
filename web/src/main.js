import { createApp } from 'vue';
import App from './App.vue';
import * as bridge from './bridge.js';
import { startEditor } from './editor/startup.js';
import * as editorDebug from './editor/debug.js';
import { createLogger } from './log.js';
import './style.css';

const log = createLogger('Editor');

createApp(App).mount('#app');
// Tests and later tooling reach the bridge and the editor from the console.
window.fennlow = bridge;
window.fennlowEditor = editorDebug;
bridge.emit('frontend-ready').catch((e) => log.error('frontend-ready:', e));
startEditor().catch((e) => log.error('start-up:', e));
