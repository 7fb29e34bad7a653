import { createApp } from 'vue';
import App from './App.vue';
import * as bridge from './bridge.js';
import './style.css';

createApp(App).mount('#app');
// Tests and later tooling reach the bridge from the console.
window.fennlow = bridge;
bridge.emit('frontend-ready').catch((e) => console.error('frontend-ready:', e));
