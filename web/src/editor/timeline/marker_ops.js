// Named markers on the ruler (`doc.markers`: [{uuid, time, name}], earliest
// first) and the in and out points of the export range (`doc.markIn`,
// `doc.markOut`, seconds or null), as edits answering patches.
import { frameRound, newUuid } from './model.js';
import { emptyPatch } from './patch.js';

export const MARKER_NAME_MAX = 80;

const markersOf = (doc) => doc.markers ?? [];

export function findMarker(doc, uuid) {
  return markersOf(doc).find((m) => m.uuid === uuid) ?? null;
}

/** Where a marker at `time` goes in the list (after those at the same time). */
function placeFor(doc, time) {
  const i = markersOf(doc).findIndex((m) => m.time > time);
  return i < 0 ? markersOf(doc).length : i;
}

const cleanName = (name) => String(name ?? '').trim().slice(0, MARKER_NAME_MAX);

/**
 * A marker at `time` (on the frame grid) named `name`. `name` may be a
 * function of the marker's number (1 for the first) for default names.
 * A second marker on the same frame is refused.
 */
export function addMarker(doc, time, name) {
  const t = frameRound(doc, Math.max(0, time));
  if (markersOf(doc).some((m) => Math.abs(m.time - t) < 1e-6)) return null;
  const text = typeof name === 'function' ? name(markersOf(doc).length + 1) : name;
  const marker = { uuid: newUuid(), time: t, name: cleanName(text) };
  const patch = emptyPatch();
  patch.markers.push({ before: null, after: marker, at: placeFor(doc, t) });
  return { patch, marker };
}

export function renameMarker(doc, uuid, name) {
  const marker = findMarker(doc, uuid);
  const text = cleanName(name);
  if (!marker || text === marker.name) return null;
  const patch = emptyPatch();
  patch.markers.push({ before: marker, after: { ...marker, name: text } });
  return { patch };
}

/** Moves a marker to `time`, keeping the list in time order. */
export function moveMarker(doc, uuid, time) {
  const marker = findMarker(doc, uuid);
  const t = frameRound(doc, Math.max(0, time));
  if (!marker || Math.abs(marker.time - t) < 1e-6) return null;
  if (markersOf(doc).some((m) => m.uuid !== uuid && Math.abs(m.time - t) < 1e-6)) return null;
  const rest = { ...doc, markers: markersOf(doc).filter((m) => m.uuid !== uuid) };
  const patch = emptyPatch();
  patch.markers.push({ before: marker, after: null, at: markersOf(doc).indexOf(marker) }, { before: null, after: { ...marker, time: t }, at: placeFor(rest, t) });
  return { patch };
}

export function removeMarker(doc, uuid) {
  const marker = findMarker(doc, uuid);
  if (!marker) return null;
  const patch = emptyPatch();
  patch.markers.push({ before: marker, after: null, at: markersOf(doc).indexOf(marker) });
  return { patch };
}

function setFields(doc, values) {
  const patch = emptyPatch();
  for (const [key, value] of Object.entries(values)) {
    const before = Number.isFinite(doc[key]) ? doc[key] : null;
    if (before !== value) patch.fields.push({ key, before, after: value });
  }
  return patch.fields.length ? { patch } : null;
}

/** I: the export range starts at `time`; an out point at or before it is cleared. */
export function setInPoint(doc, time) {
  const t = frameRound(doc, Math.max(0, time));
  const out = Number.isFinite(doc.markOut) && doc.markOut > t ? doc.markOut : null;
  return setFields(doc, { markIn: t, markOut: out });
}

/** O: the export range ends at `time`; an in point at or after it is cleared. */
export function setOutPoint(doc, time) {
  const t = frameRound(doc, Math.max(0, time));
  if (t <= 0) return null;
  const inPoint = Number.isFinite(doc.markIn) && doc.markIn < t ? doc.markIn : null;
  return setFields(doc, { markIn: inPoint, markOut: t });
}

/** Clears both points. */
export function clearInOut(doc) {
  return setFields(doc, { markIn: null, markOut: null });
}
