import { computed, ref, shallowRef } from 'vue';
import { project } from './project.js';
import { findClip } from '../timeline/model.js';

// The clip picked last (Properties shows it); `selectedClips` holds every
// selected clip, this one included (Ctrl/Shift+click adds, "select all on
// the track" selects a row).
export const selectedClipUuid = ref(null);
export const selectedClips = shallowRef(new Set());
export const selectedTransitionUuid = ref(null);
export const selectedMediaUuid = ref(null);
// The track new media goes to on a double click in the bin: the selected
// clip's track, or a track whose header was clicked.
export const selectedTrackUuid = ref(null);
export const selectedMarkerUuid = ref(null);

/** The selected clip record, or null (also once an undo removes it). */
export const selectedClip = computed(() => {
  void project.revision;
  return selectedClipUuid.value ? findClip(project.doc, selectedClipUuid.value) : null;
});

/** The uuids of the selected clips that still exist, in document order. */
export function selectedClipList() {
  const set = selectedClips.value;
  return project.doc.clips.filter((c) => set.has(c.uuid)).map((c) => c.uuid);
}

export function selectClip(uuid) {
  selectedClipUuid.value = uuid;
  selectedClips.value = new Set(uuid ? [uuid] : []);
  selectedTransitionUuid.value = null;
  selectedMarkerUuid.value = null;
  const clip = uuid ? findClip(project.doc, uuid) : null;
  if (clip) selectedTrackUuid.value = clip.trackUuid;
}

/** Ctrl/Shift+click: adds a clip to the selection, or takes it out. */
export function toggleClip(uuid) {
  const set = new Set(selectedClips.value);
  if (set.has(uuid)) {
    set.delete(uuid);
    if (selectedClipUuid.value === uuid) selectedClipUuid.value = [...set].at(-1) ?? null;
  } else {
    set.add(uuid);
    selectedClipUuid.value = uuid;
  }
  selectedClips.value = set;
  selectedTransitionUuid.value = null;
  selectedMarkerUuid.value = null;
}

/** Selects several clips at once; the last one is the one picked. */
export function selectClips(uuids) {
  selectedClips.value = new Set(uuids);
  selectedClipUuid.value = uuids.at(-1) ?? null;
  selectedTransitionUuid.value = null;
  selectedMarkerUuid.value = null;
}

export function selectTrack(uuid) {
  selectedTrackUuid.value = uuid;
  selectedClipUuid.value = null;
  selectedClips.value = new Set();
  selectedTransitionUuid.value = null;
}

export function selectTransition(uuid) {
  selectedTransitionUuid.value = uuid;
  selectedClipUuid.value = null;
  selectedClips.value = new Set();
}

export function selectMarker(uuid) {
  selectedMarkerUuid.value = uuid;
}
