// Reads the plug-in catalogue and loads each entry module when its plug-in is
// first opened. Until then a plug-in is shown from its catalogue entry and
// the manifest the build put beside it, and none of its code is fetched.
// Each plug-in is loaded on its own: a missing module, a failed install or a
// plug-in built against another framework instance leaves only that one out.
import { markRaw, toRaw } from 'vue';
import { createLogger } from '../log.js';
import { scopedPluginCoreAPI } from './core-api.js';
import { listedItem } from './placement.js';

const log = createLogger('Plugins');

export const CATALOGUE_URL = './assets/plugins/plugins.json';

async function readCatalogue(url) {
  const res = await fetch(url, { cache: 'no-cache' });
  if (!res.ok) throw new Error(`${url}: HTTP ${res.status}`);
  const list = await res.json();
  if (!Array.isArray(list)) throw new Error(`${url}: 不是插件列表`);
  return list.filter((e) => e && typeof e.package === 'string' && typeof e.entry === 'string');
}

// Entries register themselves through window.__Fennlow_RegisterPlugin__ while
// they are evaluated; the module's default export is preferred when present.
const registered = new Map();
function installRegistrationHook() {
  if (typeof window.__Fennlow_RegisterPlugin__ === 'function') return;
  window.__Fennlow_RegisterPlugin__ = (plugin) => {
    if (plugin && plugin.id) registered.set(plugin.id, plugin);
  };
}

async function loadOne(item, api) {
  const { entry } = item;
  item.state = 'loading';
  try {
    const url = new URL(entry.entry, document.baseURI).href;
    const mod = await import(/* @vite-ignore */ url);
    const plugin = mod.default ?? registered.get(entry.package);
    if (!plugin || typeof plugin.install !== 'function') throw new Error('入口模块没有提供插件对象');
    // The plug-in's own view of the API, kept (not made reactive) on its record.
    const own = markRaw(scopedPluginCoreAPI(api, plugin));
    item.api = own;
    await plugin.install(own);
    plugin.mount?.();
    item.plugin = markRaw(plugin);
    item.state = 'ready';
  } catch (error) {
    item.state = 'failed';
    item.error = String(error?.message ?? error);
    log.error(`${entry.package} 加载失败:`, error);
  }
}

// One load per item, however many views ask for it.
const loads = new WeakMap();

/**
 * Loads and installs the plug-in of `item` (a reactive registry item) once;
 * resolves with the item when it is ready or has failed.
 */
export function loadItem(item, api) {
  const key = toRaw(item);
  if (!loads.has(key)) {
    installRegistrationHook();
    loads.set(key, loadOne(item, api).then(() => item));
  }
  return loads.get(key);
}

/**
 * Fills `items` (a reactive array) with one record per catalogue entry,
 * {entry, manifest, plugin, api, state: 'listed'|'loading'|'ready'|'failed', error},
 * in catalogue order. Nothing is loaded here (see loadItem).
 */
export async function loadCatalogue(items, url = CATALOGUE_URL) {
  let list;
  try {
    list = await readCatalogue(url);
  } catch (error) {
    log.error('读取插件列表失败:', error);
    return;
  }
  for (const entry of list) items.push(listedItem(entry));
}
