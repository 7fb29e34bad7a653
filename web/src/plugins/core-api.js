// Builds the IPluginCoreAPI every plug-in receives in install(). Editor
// operations come from the editor's services; the rest is served here over
// the host's commands.
import * as framework from 'vue';
import { invoke } from '../bridge.js';
import { StorageAdapter } from './storage.js';
import { createWasmAPI } from './wasm.js';

function userDataRoot() {
  let root = null;
  return async () => {
    if (!root) {
      root = invoke('host.user_data_dir', {});
      root.catch(() => {
        root = null;
      });
    }
    return root;
  };
}

/**
 * @param services the editor's services (createEditorServices)
 * @param popups   {close(uuid) -> boolean}: closes a plug-in popup it owns
 * @param components the map registerComponent writes into
 */
export function createPluginCoreAPI(services, popups, components) {
  const s = services ?? {};
  return {
    coreFramework: framework,
    config: {
      getWorkDir: () => s.config?.getWorkDir?.() ?? '',
    },
    wasm: createWasmAPI(),
    media: {
      getMediaFile: (uuid) => s.media?.getMediaFile?.(uuid) ?? null,
    },
    track: {
      addTextSegments: async (segments, trackUuid, startTime) => s.track.addTextSegments(segments, trackUuid, startTime),
      setGenerativeImage: async (clip, source, mode) => s.track.setGenerativeImage(clip, source, mode),
      setGenerativeVideo: async (clip, source, mode) => s.track.setGenerativeVideo(clip, source, mode),
    },
    notify: {
      showMessage: (message, type = 'info') => s.notify?.showMessage?.(message, type),
      showDialog: async (config) => Boolean(await s.notify?.showDialog?.(config)),
    },
    ffmpeg: {
      runCommand: (args) => invoke('run_ffmpeg_command', { args: Array.from(args ?? [], String) }),
    },
    panel: {
      close: (uuid) => {
        if (!popups.close(uuid)) s.panel?.close?.(uuid);
      },
    },
    dragDrop: {
      register: (handler) => s.dragDrop?.register?.(handler),
      unregister: (handler) => s.dragDrop?.unregister?.(handler),
      isPointInElement: (el, x, y) => {
        if (s.dragDrop?.isPointInElement) return s.dragDrop.isPointInElement(el, x, y);
        const r = el?.getBoundingClientRect?.();
        return !!r && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
      },
      setElementOutline: (el, type) => s.dragDrop?.setElementOutline?.(el, type),
    },
    storage: {
      UserData: new StorageAdapter(userDataRoot(), invoke),
    },
    // The interface language ('zh' or 'en'), its changes (answers a function
    // that stops listening) and the page's rendering of a host's text in it.
    language: {
      current: () => s.locale?.value ?? 'zh',
      onChange: (handler) => framework.watch(() => s.locale?.value ?? 'zh', (next) => handler(next)),
      hostText: (text) => (s.hostText ? s.hostText(text) : text),
    },
    registerComponent: (pluginName, componentName, component) => {
      components.set(`${pluginName}/${componentName}`, component);
    },
  };
}
