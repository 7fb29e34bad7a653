import { computed, ref } from 'vue';
import { project } from './project.js';
import { findClip } from '../timeline/ops.js';

export const selectedClipUuid = ref(null);
export const selectedTransitionUuid = ref(null);
export const selectedMediaUuid = ref(null);
// The track new media goes to on a double click in the bin: the selected
// clip's track, or a track whose header was clicked.
export const selectedTrackUuid = ref(null);

/** The selected clip record, or null (also once an undo removes it). */
export const selectedClip = computed(() => {
  void project.revision;
  return selectedClipUuid.value ? findClip(project.doc, selectedClipUuid.value) : null;
});

export function selectClip(uuid) {
  selectedClipUuid.value = uuid;
  selectedTransitionUuid.value = null;
  const clip = uuid ? findClip(project.doc, uuid) : null;
  if (clip) selectedTrackUuid.value = clip.trackUuid;
}

export function selectTrack(uuid) {
  selectedTrackUuid.value = uuid;
  selectedClipUuid.value = null;
  selectedTransitionUuid.value = null;
}

export function selectTransition(uuid) {
  selectedTransitionUuid.value = uuid;
  selectedClipUuid.value = null;
}
