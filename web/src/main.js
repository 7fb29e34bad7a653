import { createApp } from 'vue';
import App from './App.vue';
import * as bridge from './bridge.js';
import { startEditor } from './editor/startup.js';
import * as editorDebug from './editor/debug.js';
import './style.css';

createApp(App).mount('#app');
// Tests and later tooling reach the bridge and the editor from the console.
window.fennlow = bridge;
window.fennlowEditor = editorDebug;
bridge.emit('frontend-ready').catch((e) => console.error('frontend-ready:', e));
startEditor().catch((e) => console.error('[Editor] start-up:', e));
