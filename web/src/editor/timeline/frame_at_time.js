// Playback queries: what the timeline shows and sounds at a time. The
// preview reads these and nothing that edits.
import { clipEnd, EPS, findClip, isTextClip, sourceLength, sourceTimeAt } from './model.js';
import { resolveTextStyle } from '../../renderer/text_style.js';

// ------------------------------------------------------------------ reading

export function timelineDuration(doc) {
  let end = 0;
  for (const c of doc.clips) end = Math.max(end, clipEnd(c));
  return end;
}

/** The clip of a track under `time` (start inclusive, end exclusive). */
export function clipAt(doc, trackUuid, time) {
  return doc.clips.find((c) => c.trackUuid === trackUuid && c.start <= time + EPS && clipEnd(c) > time + EPS) ?? null;
}

/**
 * The tracks that draw, in drawing order (the first is drawn first, at the
 * bottom): the picture tracks from the lowest in the list to the highest,
 * then the subtitle tracks the same way, so text is never covered by a
 * picture. Hidden tracks do not draw. The preview and the export both
 * compose in this order.
 */
export function drawOrder(doc) {
  const upwards = doc.tracks.filter((t) => !t.hidden).reverse();
  return [...upwards.filter((t) => t.kind === 'video'), ...upwards.filter((t) => t.kind === 'subtitle')];
}

/**
 * What a frame shows at `time`: per track in `drawOrder`, bottom layer
 * first, the visible clips with their source time and opacity; text
 * layers ('subtitle', and 'title' for a text clip on a picture track) also
 * carry their resolved `style`. A
 * transition fades the incoming clip in over the outgoing one across
 * [cut - d/2, cut + d/2]; the outgoing clip holds or continues its source
 * past its end as far as the source allows.
 */
export function layersAt(doc, time) {
  const layers = [];
  for (const track of drawOrder(doc)) {
    const trackLayers = [];
    const current = clipAt(doc, track.uuid, time);
    if (track.kind === 'video') {
      for (const tr of doc.transitions.filter((x) => x.trackUuid === track.uuid)) {
        const from = findClip(doc, tr.fromClip);
        const to = findClip(doc, tr.toClip);
        if (!from || !to) continue;
        const cut = to.start;
        const a = cut - tr.duration / 2;
        const b = cut + tr.duration / 2;
        if (time < a - EPS || time >= b - EPS) continue;
        const progress = Math.min(1, Math.max(0, (time - a) / tr.duration));
        trackLayers.push(layerOf(doc, track, from, time, 1));
        trackLayers.push({ ...layerOf(doc, track, to, time, progress), transition: tr.uuid });
        break;
      }
    }
    if (!trackLayers.length && current) trackLayers.push(layerOf(doc, track, current, time, 1));
    layers.push(...trackLayers);
  }
  return layers;
}

function layerOf(doc, track, clip, time, opacity) {
  const limit = sourceLength(doc, clip);
  const local = sourceTimeAt(clip, time);
  let sourceTime = Math.max(0, local);
  if (Number.isFinite(limit)) sourceTime = Math.min(sourceTime, Math.max(0, limit - 1 / (doc.fps || 30)));
  const layer = { kind: track.kind, trackUuid: track.uuid, clip, sourceTime, opacity };
  // Text draws in its track's style with the clip's own fields over it; a
  // text clip on a picture track is a title, drawn in that track's place.
  if (track.kind === 'subtitle' || (track.kind === 'video' && isTextClip(clip))) {
    if (track.kind !== 'subtitle') layer.kind = 'title';
    layer.style = resolveTextStyle(track.style, clip.style);
  }
  return layer;
}

// What sounds at a time, with which gain: sound_mix.js.
export { audibleTracks, soundPieces, soundsAt } from './sound_mix.js';
