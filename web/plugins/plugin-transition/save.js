// Writing a transition item: the recorded WebM clip, its animated WebP
// preview made by FFmpeg, and the item's JSON, side by side in the
// Transition folder of the user-data directory.
import { safeBaseName, transitionItem, TRANSITION_FOLDER } from './transition.js';
import { createLogger } from '../../src/log.js';

const log = createLogger('Transition');

/** The base file name for a save: the edited item's own JSON name when known, else from the id. */
export function baseNameFor(form, editedFile) {
  if (editedFile) {
    const name = String(editedFile).replace(/\\/g, '/').split('/').pop();
    if (name.toLowerCase().endsWith('.json')) return safeBaseName(name.slice(0, -5));
  }
  return safeBaseName(form.id);
}

/** FFmpeg's arguments: an endlessly looping animated WebP 320 pixels wide. */
export function webpArgs(webmPath, webpPath) {
  return ['-y', '-i', webmPath, '-vf', 'scale=320:-1', '-q:v', '50', '-loop', '0', webpPath];
}

/**
 * @param userData  the host's StorageAdapter of the user-data directory
 * @param runFfmpeg async (args) => output; rejects when FFmpeg fails or is missing
 * @param form      {id, name, author, type, version, key}
 * @param source    the WGSL text, saved exactly
 * @param clip      the recorded clip {blob} (null when there is none)
 * @param editedFile the JSON path of the item being edited, if any
 * Answers {item, jsonName, jsonPath, converted, conversionError}.
 */
export async function saveTransition({ userData, runFfmpeg, form, source, clip, editedFile = '' }) {
  const base = baseNameFor(form, editedFile);
  const names = { webm: base + '.webm', webp: base + '.webp', json: base + '.json' };
  const folder = userData.getSubAdapter(TRANSITION_FOLDER);
  if (!clip?.blob) throw new Error('录制数据丢失');

  await folder.copyTo(clip.blob, names.webm, true);
  const webmPath = await folder.getFullPath(names.webm);
  const webpPath = await folder.getFullPath(names.webp);
  // A preview left by an earlier save must not pass for this one's.
  if (await folder.exists(names.webp)) await folder.remove(names.webp);

  let imageSrc = names.webm;
  let converted = false;
  let conversionError = '';
  if (webmPath && webpPath && (await folder.exists(names.webm))) {
    try {
      await runFfmpeg(webpArgs(webmPath, webpPath));
      if (await folder.exists(names.webp)) {
        imageSrc = names.webp;
        converted = true;
      } else {
        conversionError = 'FFmpeg 未生成 WebP 文件';
      }
    } catch (e) {
      conversionError = e?.message ?? String(e);
    }
    if (converted) {
      try {
        await folder.remove(names.webm);
      } catch (e) {
        log.warn('删除 WebM 失败:', e);
      }
    } else {
      log.warn('预览动图转换失败，保留 WebM 作为预览:', conversionError);
    }
  }

  const item = transitionItem(form, imageSrc, source);
  const jsonPath = await folder.saveJson(names.json, item, true);
  return { item, jsonName: names.json, jsonPath, converted, conversionError };
}
