// Where the editor meets the plug-in loader (web/src/plugins/index.js:
// loadPlugins, PluginArea, clipMenuItems). The loader is found at build
// time when it exists; without it the tools area, the property panel and
// the clip menu simply have no plug-in entries.
import { shallowRef } from 'vue';
import { locale } from './locale.js';
import { createLogger } from '../log.js';

const log = createLogger('Editor');

const loaders = import.meta.glob('../plugins/index.js');

export const pluginRegistry = shallowRef(null);
export const PluginArea = shallowRef(null);
let clipMenu = null;

export async function startPlugins(services) {
  const load = loaders['../plugins/index.js'];
  if (!load) return null;
  try {
    const mod = await load();
    clipMenu = mod.clipMenuItems ?? null;
    PluginArea.value = mod.PluginArea ?? null;
    pluginRegistry.value = await mod.loadPlugins(services);
  } catch (e) {
    log.error('plug-ins could not be loaded:', e);
  }
  return pluginRegistry.value;
}

/** The plug-in entries of a clip's context menu: [{caption, open()}]. */
export function pluginMenuItems(clip) {
  if (!clipMenu || !pluginRegistry.value) return [];
  try {
    return clipMenu(pluginRegistry.value, clip, locale.value) ?? [];
  } catch (e) {
    log.error('clip menu:', e);
    return [];
  }
}
