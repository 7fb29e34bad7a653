// Sound edits the timeline, its clip overlays, the track headers and
// Properties call. Every one goes through sound_ops.js and the undo stack.
import { t } from '../locale.js';
import { edit, project } from '../stores/project.js';
import { selectClip } from '../stores/selection.js';
import { showMessage } from '../stores/ui.js';
import * as sound from '../timeline/sound_ops.js';

/** Sets any of {volumeDb, fadeIn, fadeOut, muted} on a clip. */
export function setClipSound(uuid, fields) {
  return edit(sound.setClipSound(project.doc, uuid, fields), 'sound');
}

/** Sets any of {muted, solo, volumeDb} on a video or audio track. */
export function setTrackSound(trackUuid, fields) {
  return edit(sound.setTrackSound(project.doc, trackUuid, fields), 'track sound');
}

/** Puts a video clip's sound on an audio track, linked; selects the sound clip. */
export function detachSound(uuid) {
  const r = sound.detachSound(project.doc, uuid);
  if (!edit(r, 'detach sound')) {
    showMessage(t('sound_nothing_to_detach'), 'warning');
    return false;
  }
  selectClip(r.clip.uuid);
  return true;
}

/** Lets a clip's sound move alone (detaching it first when the video clip still carries it). */
export function unlinkSound(uuid) {
  const r = sound.unlinkSound(project.doc, uuid);
  if (!edit(r, 'unlink sound')) return false;
  selectClip(r.clip.uuid);
  return true;
}
