// The editor's side of the plug-in contract.
//
//   const registry = await loadPlugins(editorServices);
//   <PluginArea position="tools" :registry="registry" />
//   <PluginArea position="property" :clip="selectedClip" :registry="registry" />
//   clipMenuItems(registry, clip, locale) -> [{caption, open()}]
//   registry.openPlugin(pluginId, context) opens a plug-in's popup with
//   `context` as its `data` prop (the transition library hands the
//   transition editor { transitionItem })
import { createRegistry, loadInto } from './registry.js';

export { default as PluginArea } from './PluginArea.vue';
export { CAPTIONS } from './placement.js';

/**
 * Reads the catalogue, loads and installs every plug-in with an
 * IPluginCoreAPI backed by `editorServices`. Resolves once each plug-in is
 * installed or has failed (a failed one is left out; the others are not
 * affected). `catalogueUrl` defaults to the shipped catalogue.
 */
export async function loadPlugins(editorServices, catalogueUrl) {
  return loadInto(createRegistry(editorServices), catalogueUrl);
}

/** The clip context-menu entries of the plug-ins that work on `clip`. */
export function clipMenuItems(registry, clip, locale) {
  return registry ? registry.clipMenu(clip, locale) : [];
}
