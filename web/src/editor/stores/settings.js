// What the editor remembers between runs, kept in the host's store.
import { reactive, watch } from 'vue';
import { storeGet, storeSet } from '../host.js';
import { locale, LOCALES } from '../locale.js';

export const DEFAULT_LAYOUT = { left: 260, right: 300, bottom: 300 };

export const settings = reactive({
  loaded: false,
  workDir: null,
  layout: { ...DEFAULT_LAYOUT },
  recent: [],
  snapping: true,
  autosaveSeconds: 30,
});

export async function loadSettings() {
  const [workDir, layout, recent, snapping, autosaveSeconds, lang] = await Promise.all(
    ['workDir', 'layout', 'recentProjects', 'snapping', 'autosaveSeconds', 'locale'].map((k) => storeGet(k)),
  );
  settings.workDir = typeof workDir === 'string' && workDir ? workDir : null;
  if (layout && typeof layout === 'object') settings.layout = { ...DEFAULT_LAYOUT, ...layout };
  settings.recent = Array.isArray(recent) ? recent.filter((p) => typeof p === 'string') : [];
  settings.snapping = snapping !== false;
  if (Number.isFinite(autosaveSeconds) && autosaveSeconds > 0) settings.autosaveSeconds = autosaveSeconds;
  if (LOCALES.includes(lang)) locale.value = lang;
  settings.loaded = true;
}

let layoutTimer = 0;
watch(
  () => ({ ...settings.layout }),
  (layout) => {
    if (!settings.loaded) return;
    clearTimeout(layoutTimer);
    layoutTimer = setTimeout(() => storeSet('layout', layout), 300);
  },
);
watch(() => settings.snapping, (v) => settings.loaded && storeSet('snapping', v));

export function setLocale(lang) {
  locale.value = lang;
  storeSet('locale', lang);
}

export function setRecent(list) {
  settings.recent = list;
  storeSet('recentProjects', list);
}
