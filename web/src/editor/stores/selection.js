import { computed, ref } from 'vue';
import { project } from './project.js';
import { findClip } from '../timeline/model.js';

export const selectedClipUuid = ref(null);
export const selectedTransitionUuid = ref(null);
export const selectedMediaUuid = ref(null);

/** The selected clip record, or null (also once an undo removes it). */
export const selectedClip = computed(() => {
  void project.revision;
  return selectedClipUuid.value ? findClip(project.doc, selectedClipUuid.value) : null;
});

export function selectClip(uuid) {
  selectedClipUuid.value = uuid;
  selectedTransitionUuid.value = null;
}

export function selectTransition(uuid) {
  selectedTransitionUuid.value = uuid;
  selectedClipUuid.value = null;
}
