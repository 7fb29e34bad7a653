// The loaded plug-ins and their open popups.
import { createApp, reactive } from 'vue';
import { createPluginCoreAPI } from './core-api.js';
import { loadCatalogue, loadItem } from './loader.js';
import { clipMenuCaption, clipType, panelTitle, pluginsAt } from './placement.js';
import PopupLayer from './PopupLayer.vue';

let nextPopup = 1;
let showCount = 0;

export function createRegistry(services) {
  const registry = {
    services,
    items: reactive([]),
    popups: reactive([]),
    components: new Map(),
    api: null,
    locale() {
      return services?.locale?.value ?? 'zh';
    },
    /** The editor's text for `key` when it speaks `locale` and knows the key. */
    translate(key, locale) {
      if (typeof services?.t !== 'function' || locale !== this.locale()) return undefined;
      const text = services.t(key);
      return text && text !== key ? text : undefined;
    },
    clipType(clip) {
      return clipType(clip, services?.media?.getMediaFile);
    },
    /** Installed plug-ins offered at `position` for `clip`. */
    at(position, clip = null) {
      return pluginsAt(this.items, position, position === 'tools' ? null : this.clipType(clip));
    },
    /** Context-menu entries [{id, caption, open()}] of the plug-ins that work on `clip`. */
    clipMenu(clip, locale) {
      if (!clip) return [];
      const lang = locale ?? this.locale();
      return this.at('clip_menu', clip).map((item) => ({
        id: item.entry.package,
        caption: clipMenuCaption(item, lang, (k, l) => this.translate(k, l)),
        open: () => this.open(item, clip),
      }));
    },
    /**
     * Loads and installs a plug-in's code (an item, or its package name) if
     * that has not happened yet; resolves with the item once it is ready or
     * has failed. Opening a plug-in does this by itself.
     */
    load(itemOrId) {
      const item = typeof itemOrId === 'string' ? this.items.find((i) => i.entry.package === itemOrId) : itemOrId;
      if (!item) return Promise.reject(new Error(`插件不可用: ${itemOrId}`));
      return loadItem(item, this.api);
    },
    /**
     * Shows a plug-in in its popup with `data`, loading its code on the first
     * open (the popup says so meanwhile). Each plug-in has one popup, kept
     * alive while hidden; opening it again hands over the new data.
     */
    open(item, data = null) {
      this.load(item);
      ensurePopupLayer(this);
      let popup = this.popups.find((p) => p.item === item);
      if (!popup) {
        const uuid = `plugin-popup-${nextPopup++}`;
        popup = { item, visible: false, shownAt: 0, data: null, view: null };
        popup.view = { uuid, title: panelTitle(item, this.locale(), (k, l) => this.translate(k, l)), close: () => this.closePopup(uuid) };
        this.popups.push(popup);
        popup = this.popups[this.popups.length - 1];
      }
      popup.data = data;
      popup.visible = true;
      popup.shownAt = ++showCount;
      return popup.view;
    },
    /**
     * Opens the installed plug-in `pluginId` (its package name) in its popup
     * with `context` as its `data` prop, e.g.
     *   registry.openPlugin('plugin-transition', { transitionItem })
     * Throws when that plug-in is not in the catalogue or failed to install.
     */
    openPlugin(pluginId, context = null) {
      const item = this.items.find((i) => i.entry.package === pluginId);
      if (!item || item.state === 'failed') {
        throw new Error(`插件不可用: ${pluginId}${item?.error ? ` (${item.error})` : ''}`);
      }
      return this.open(item, context);
    },
    /** Hides a popup (kept alive); false when `uuid` is not one of ours. */
    closePopup(uuid) {
      const popup = this.popups.find((p) => p.view.uuid === uuid);
      if (!popup) return false;
      popup.visible = false;
      return true;
    },
  };
  registry.api = createPluginCoreAPI(services, { close: (uuid) => registry.closePopup(uuid) }, registry.components);
  return registry;
}

// Popups live in their own layer over the editor, mounted on first use.
function ensurePopupLayer(registry) {
  if (registry.popupLayer) return;
  const el = document.createElement('div');
  el.className = 'plugin-popup-layer';
  document.body.appendChild(el);
  registry.popupLayer = createApp(PopupLayer, { registry });
  registry.popupLayer.provide('isKeepAlive', true);
  registry.popupLayer.mount(el);
}

export async function loadInto(registry, url) {
  // Reachable from the console (and the browser tests) like the host bridge.
  if (typeof window !== 'undefined') window.fennlowPlugins = registry;
  await loadCatalogue(registry.items, url);
  return registry;
}
