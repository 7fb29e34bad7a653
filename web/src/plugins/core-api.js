// Builds the IPluginCoreAPI every plug-in receives in install(). Editor
// operations come from the editor's services; the rest is served here over
// the host's commands.
//
// The API is the plug-ins' only way to the host: files, dialogs, a store of
// their own, local-file URLs and audio come from it, and `invoke` runs only
// the host commands the plug-in's manifest declares (`commands`). Each
// installed plug-in gets its own copy (scopedPluginCoreAPI), bound to its
// manifest.
import * as framework from 'vue';
import * as bridge from '../bridge.js';
import { convertFileSrc, HostError, invoke, listen } from '../bridge.js';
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

// Declared commands run through the bridge as the page exposes it
// (window.fennlow), so the console and the browser tests see each one.
const pageBridge = () => (typeof window !== 'undefined' && window.fennlow) || bridge;

/** The commands a plug-in's manifest lets it run: its declared `commands`, as text. */
export function declaredCommands(plugin) {
  const list = Array.isArray(plugin?.commands) ? plugin.commands : [];
  return new Set(list.filter((c) => typeof c === 'string' && c));
}

/** The refusal of a command a plug-in did not declare. */
export function undeclaredCommandError(pluginId, command) {
  return new HostError(`插件 ${pluginId} 未在清单 commands 中声明主程序命令 ${command}，已拒绝调用`, 'denied');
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
    // Local files by absolute path (what the user picked, dropped or the host made).
    files: {
      exists: (path) => invoke('native_exists', { path }),
      copy: (src, dst) => invoke('native_copy_file', { src, dst }),
      remove: (path) => invoke('native_remove', { path }),
      readText: (path) => invoke('native_read_text', { path }),
      saveText: (path, content) => invoke('native_save_text', { path, content }),
      list: (path) => invoke('native_read_files', { path }),
    },
    // The host's native dialogs; they reject where there is none (a plain
    // browser on --serve), and the plug-in falls back to the page's own.
    dialogs: {
      open: (options) => invoke('host.dialog.open', options ?? {}),
      save: (options) => invoke('host.dialog.save', options ?? {}),
      message: (message, kind) => invoke('host.dialog.message', { message, kind }),
    },
    /** A URL the page loads a local file by (img, video, fetch; Range requests work). */
    fileUrl: (path) => convertFileSrc(path),
    events: {
      /** Subscribes to a host event; resolves to the unsubscribe function. */
      listen: (event, callback) => listen(event, callback),
    },
    audio: {
      /**
       * The file's sound extracted into the cache and its waveform read back:
       * {wavPath, peakPath, peaks}. `{fresh: true}` extracts again.
       */
      extract: (path, options) => s.media.extractAudio(path, options),
    },
    // A record of values kept for the plug-in across sessions (scoped per plug-in).
    store: null,
    // Runs a host command the plug-in declared (scoped per plug-in).
    invoke: async (command) => {
      throw undeclaredCommandError('?', command);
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

/**
 * The API as one plug-in sees it: `invoke` limited to the commands its
 * manifest declares, and `store` kept in the host store named after it.
 */
export function scopedPluginCoreAPI(api, plugin) {
  const id = String(plugin?.id ?? '');
  const allowed = declaredCommands(plugin);
  const storeName = `${id}.json`;
  return {
    ...api,
    store: {
      get: (key) => invoke('host.store.get', { store: storeName, key }),
      set: (key, value) => invoke('host.store.set', { store: storeName, key, value }),
    },
    invoke: async (command, args) => {
      if (!allowed.has(command)) throw undeclaredCommandError(id, command);
      return pageBridge().invoke(command, args);
    },
  };
}
