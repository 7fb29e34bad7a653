// The host services the panel uses besides its export commands: dialogs,
// files, local-file URLs and host events. All go through the page's bridge
// (window.fennlow); commands go through pluginInvoke so failures are logged
// the same way everywhere.
import { pluginInvoke } from '../../../src/plugins/sdk/core-api.js';
import { VIDEO_EXTENSIONS } from './paths.js';

const bridge = () => (typeof window === 'undefined' ? undefined : window.fennlow);

/** A URL the page can play for a local path. */
export function localFileUrl(path) {
  const b = bridge();
  if (typeof b?.convertFileSrc === 'function') return b.convertFileSrc(path);
  return `${window.location.origin}/local?path=${encodeURIComponent(path)}`;
}

/** Subscribes to a host event; answers the unsubscribe function. */
export async function listenHost(event, callback) {
  const b = bridge();
  if (typeof b?.listen !== 'function') return () => {};
  return b.listen(event, callback);
}

/** The native single-file open dialog for videos; null when cancelled. Rejects without a desktop. */
export async function pickVideoFile() {
  const picked = await pluginInvoke('host.dialog.open', {
    multiple: false,
    filters: [{ name: 'Video', extensions: VIDEO_EXTENSIONS }],
  });
  return Array.isArray(picked) ? (picked[0] ?? null) : picked;
}

/** The native save dialog; null when cancelled. */
export function pickSaveTarget(defaultPath, filterName, extension) {
  return pluginInvoke('host.dialog.save', { defaultPath, filters: [{ name: filterName, extensions: [extension] }] });
}

/** An alert: the host's message dialog, else the page's own. */
export async function alertText(message, kind = 'info') {
  try {
    await pluginInvoke('host.dialog.message', { message, kind });
  } catch {
    window.alert(message);
  }
}

export const fileExists = (path) => pluginInvoke('native_exists', { path });
export const copyFile = (src, dst) => pluginInvoke('native_copy_file', { src, dst });
export const removeFile = (path) => pluginInvoke('native_remove', { path });
