// The editor-backed part of the plug-in host interface. The plug-in loader
// (web/src/plugins/) adds the groups that do not need the editor (ffmpeg,
// wasm, storage, the framework) and hands the whole record to each plug-in.
import { computed } from 'vue';
import { convertFileSrc, invoke } from './host.js';
import { hostText, locale, t } from './locale.js';
import { baseName } from './project/format.js';
import { changeDocument, edit, project } from './stores/project.js';
import { selectedClip } from './stores/selection.js';
import { settings } from './stores/settings.js';
import { showDialog, showMessage } from './stores/ui.js';
import * as ops from './timeline/ops.js';
import { decorate, describeFile } from './composables/useMediaImport.js';
import * as dragDrop from './composables/useFileDrop.js';

const MESSAGE_TYPES = new Set(['info', 'error', 'success', 'warning']);

function extensionOf(name, fallback) {
  const m = /\.([A-Za-z0-9]{1,8})$/.exec(name ?? '');
  return m ? m[1].toLowerCase() : fallback;
}

/**
 * Copies a generated result into `<work dir>/generated/` (results in
 * temporary folders are deleted by later runs) and answers the copy's path.
 * `source`: a path, a Blob/File, bytes, or {path}/{url}.
 */
async function keepInWorkDir(source, fallbackExt) {
  if (!settings.workDir) throw new Error(t('workdir_missing'));
  const dir = `${settings.workDir.replace(/\/$/, '')}/generated`;
  if (typeof source === 'string' || typeof source?.path === 'string') {
    const path = typeof source === 'string' ? source : source.path;
    const dst = `${dir}/${ops.newUuid()}.${extensionOf(baseName(path), fallbackExt)}`;
    await invoke('native_copy_file', { src: path, dst });
    return dst;
  }
  let bytes;
  let name = '';
  if (typeof Blob !== 'undefined' && source instanceof Blob) {
    bytes = new Uint8Array(await source.arrayBuffer());
    name = source.name ?? '';
  } else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) {
    bytes = source instanceof ArrayBuffer ? new Uint8Array(source) : new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
  } else if (typeof source?.url === 'string') {
    const res = await fetch(source.url);
    if (!res.ok) throw new Error(`${source.url}: ${res.status}`);
    bytes = new Uint8Array(await res.arrayBuffer());
    name = source.url;
  } else {
    throw new Error('unsupported source');
  }
  const dst = `${dir}/${ops.newUuid()}.${extensionOf(name, fallbackExt)}`;
  await invoke('native_write_binary', { path: dst, data: bytes });
  return dst;
}

async function setGenerative(clip, source, kind) {
  const uuid = typeof clip === 'string' ? clip : clip?.uuid;
  const current = uuid && ops.findClip(project.doc, uuid);
  if (!current) throw new Error('clip not found');
  const path = await keepInWorkDir(source, kind === 'image' ? 'png' : 'mp4');
  const media = await describeFile(path);
  if (kind === 'image' ? media.type !== 'image' : media.type !== 'video') throw new Error(`${media.label}: not ${kind === 'image' ? 'an image' : 'a video'}`);
  changeDocument((doc) => doc.media.push(media));
  decorate(media);
  const fields = { media: { media_uuid: media.uuid }, inPoint: kind === 'image' ? 0 : Math.min(current.inPoint, Math.max(0, (media.duration ?? 0) - current.duration)) };
  if (kind === 'video' && media.duration > 0 && fields.inPoint + current.duration > media.duration) {
    fields.duration = ops.frameRound(project.doc, Math.max(1 / project.doc.fps, media.duration - fields.inPoint));
  }
  edit(ops.updateClip(project.doc, current.uuid, fields), `generated ${kind}`);
  return { clip: ops.findClip(project.doc, current.uuid), media };
}

const closeListeners = new Set();

/**
 * The editor's services for plug-ins. Stores are module singletons; the
 * argument is for callers that want to hand in others (tests).
 */
export function createEditorServices() {
  return {
    config: {
      getWorkDir: () => settings.workDir ?? '',
    },
    media: {
      getMediaFile: (uuid) => ops.findMedia(project.doc, uuid) ?? undefined,
    },
    track: {
      async addTextSegments(segments, trackUuid, startTime) {
        const r = ops.addTextSegments(project.doc, segments, trackUuid, startTime);
        edit(r, 'add subtitles');
        return r.trackUuid;
      },
      setGenerativeImage: (clip, source) => setGenerative(clip, source, 'image'),
      setGenerativeVideo: (clip, source) => setGenerative(clip, source, 'video'),
    },
    notify: {
      showMessage(message, type = 'info') {
        showMessage(message, MESSAGE_TYPES.has(type) ? type : 'info');
      },
      async showDialog(config) {
        return (await showDialog(config ?? {})) !== false;
      },
    },
    panel: {
      /** Closes a popup; whoever shows popups listens with onClose. */
      close(panelUuid) {
        for (const fn of closeListeners) fn(panelUuid);
      },
      onClose(fn) {
        closeListeners.add(fn);
        return () => closeListeners.delete(fn);
      },
    },
    dragDrop: {
      register: dragDrop.register,
      unregister: dragDrop.unregister,
      isPointInElement: dragDrop.isPointInElement,
      setElementOutline: dragDrop.setElementOutline,
    },
    selection: { clip: computed(() => selectedClip.value) },
    locale,
    t,
    hostText,
    convertFileSrc,
  };
}
