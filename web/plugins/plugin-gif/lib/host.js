// The host services the panel uses besides its export commands: dialogs,
// files, local-file URLs and host events, all from the plug-in API.
import { PluginCoreAPI } from '../../../src/plugins/sdk/core-api.js';
import { VIDEO_EXTENSIONS } from './paths.js';

const api = () => {
  if (!PluginCoreAPI) throw new Error('没有可用的主程序接口');
  return PluginCoreAPI;
};

/** A URL the page can play for a local path. */
export const localFileUrl = (path) => api().fileUrl(path);

/** Subscribes to a host event; answers the unsubscribe function. */
export async function listenHost(event, callback) {
  if (!PluginCoreAPI?.events) return () => {};
  return PluginCoreAPI.events.listen(event, callback);
}

/** The native single-file open dialog for videos; null when cancelled. Rejects without a desktop. */
export async function pickVideoFile() {
  const picked = await api().dialogs.open({
    multiple: false,
    filters: [{ name: 'Video', extensions: VIDEO_EXTENSIONS }],
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

/** The native save dialog; null when cancelled. */
export function pickSaveTarget(defaultPath, filterName, extension) {
  return api().dialogs.save({ defaultPath, filters: [{ name: filterName, extensions: [extension] }] });
}

/** An alert: the host's message dialog, else the page's own. */
export async function alertText(message, kind = 'info') {
  try {
    await api().dialogs.message(message, kind);
  } catch {
    window.alert(message);
  }
}

export const fileExists = (path) => api().files.exists(path);
export const copyFile = (src, dst) => api().files.copy(src, dst);
export const removeFile = (path) => api().files.remove(path);
