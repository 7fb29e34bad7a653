// The export panel's rules, free of page calls: choices and their defaults,
// sizes that keep the canvas aspect, the file name, the snapshot sent to the
// host, which transitions will come out as crossfades, progress texts.
import { canvasOf, markedRange } from '../project/format.js';
import { timelineDuration, transitionKind } from '../timeline/ops.js';

export const FORMATS = [
  { id: 'mp4', extension: 'mp4', label: 'export_format_mp4' },
  { id: 'webm', extension: 'webm', label: 'export_format_webm' },
  { id: 'mkv', extension: 'mkv', label: 'export_format_mkv' },
  { id: 'gif', extension: 'gif', label: 'export_format_gif', animation: true },
  { id: 'webp', extension: 'webp', label: 'export_format_webp', animation: true },
];
export const HEIGHT_PRESETS = [2160, 1080, 720, 480];
export const FPS_PRESETS = [24, 25, 30, 50, 60];
// What each preset stands for, as the host encodes it.
export const QUALITY = [
  { id: 'high', mp4: 'CRF 18 · medium', webm: 'CRF 24 · cpu-used 4' },
  { id: 'standard', mp4: 'CRF 23 · veryfast', webm: 'CRF 32 · cpu-used 5' },
  { id: 'small', mp4: 'CRF 28 · veryfast', webm: 'CRF 40 · cpu-used 6' },
  { id: 'custom' },
];
export const SUBTITLE_MODES = ['none', 'soft', 'burn', 'sidecar'];

// Animations (GIF / WebP): no sound, subtitles burned in or left out, a
// long side instead of a height, their own rates, and how often they play.
export const ANIMATION_SIDES = [320, 480, 640, 960];
export const ANIMATION_FPS = [10, 12, 15, 20, 25, 30];
export const ANIMATION_PLAYS = [0, 1, 3];
export const ANIMATION_SUBTITLE_MODES = ['none', 'burn'];
// What each preset stands for in the animation encoder (palette colours and
// dithering of a GIF, the WebP quality).
export const ANIMATION_QUALITY = [
  { id: 'high', colors: 256, dither: 'diffusion', webp: 'q 100' },
  { id: 'standard', colors: 231, dither: 'diffusion', webp: 'q 80' },
  { id: 'small', colors: 131, dither: 'ordered', webp: 'q 50' },
];

export function isAnimation(format) {
  return !!FORMATS.find((f) => f.id === format)?.animation;
}
export const BUILTIN_TRANSITIONS = new Set(['0', '1', '2', '3']);

const even = (n) => Math.max(2, Math.round(n / 2) * 2);

/** [width, height] for a preset height keeping the canvas aspect ('canvas': the canvas itself). */
export function sizeFor(canvas, preset) {
  const [w, h] = canvas;
  if (preset === 'canvas') return [w, h];
  return [even((w * preset) / h), even(preset)];
}

/** [width, height] with the longer side `side` (never above the canvas); 'canvas': the canvas. */
export function sizeForLongSide(canvas, side) {
  const [w, h] = canvas;
  if (side === 'canvas') return [w, h];
  const s = Math.min(1, Number(side) / Math.max(w, h));
  return [Math.max(16, Math.round(w * s)), Math.max(16, Math.round(h * s))];
}

/** The panel's first choices for a document. */
export function defaultChoices(doc) {
  return {
    format: 'mp4',
    size: 'canvas',
    fps: 'project',
    quality: 'standard',
    bitrateKbps: 8000,
    range: markedRange(doc, timelineDuration(doc)) ? 'marked' : 'all',
    subtitles: 'none',
    audio: true,
    animationSide: 480,
    animationFps: 15,
    plays: 0,
  };
}

/** `My film.fennlow` -> `My film.mp4`; an untitled project -> `export.mp4`. */
export function outputName(projectPath, format) {
  const ext = FORMATS.find((f) => f.id === format)?.extension ?? 'mp4';
  const base = String(projectPath ?? '').replace(/\\/g, '/').split('/').pop().replace(/\.[^.]*$/, '');
  return `${base || 'export'}.${ext}`;
}

/** The path with the format's extension (the save dialog may hand back another). */
export function withExtension(path, format) {
  const ext = FORMATS.find((f) => f.id === format)?.extension ?? 'mp4';
  return new RegExp(`\\.${ext}$`, 'i').test(path) ? path : `${path}.${ext}`;
}

/** [start, end] seconds of the choice, or null when there is nothing to export. */
export function rangeOf(doc, choice) {
  const duration = timelineDuration(doc);
  if (choice === 'marked') return markedRange(doc, duration);
  return duration > 0 ? [0, duration] : null;
}

/** Saved (WGSL) transitions inside the range: the export draws them as crossfades. Answers [{uuid, name}]. */
export function crossfadedTransitions(doc, range, names = new Map()) {
  if (!range) return [];
  const out = [];
  for (const tr of doc.transitions) {
    const kind = transitionKind(tr);
    if (BUILTIN_TRANSITIONS.has(kind)) continue;
    const to = doc.clips.find((c) => c.uuid === tr.toClip);
    if (!to || to.start + tr.duration / 2 <= range[0] || to.start - tr.duration / 2 >= range[1]) continue;
    out.push({ uuid: tr.uuid, name: names.get(kind) ?? kind });
  }
  return out;
}

/** Media the range needs that are missing. */
export function missingMedia(doc) {
  const used = new Set(doc.clips.filter((c) => c.media).map((c) => c.media.media_uuid));
  return doc.media.filter((m) => m.missing && used.has(m.uuid));
}

// The sound settings the export mixes with (absent: the default).
const TRACK_SOUND = ['solo', 'volumeDb'];
const CLIP_SOUND = ['volumeDb', 'fadeIn', 'fadeOut', 'muted'];
// A clip's picture settings and speed.
const CLIP_PICTURE = ['transform', 'crop', 'fit', 'speed'];
function soundOf(record, keys) {
  const out = {};
  for (const key of keys) if (record[key] !== undefined) out[key] = record[key];
  return out;
}

/** The document as the host reads it: file paths, canvas, no page-only fields. */
export function snapshotOf(doc) {
  const [width, height] = canvasOf(doc);
  return {
    width,
    height,
    fps: doc.fps || 30,
    media: doc.media.map((m) => ({ uuid: m.uuid, type: m.type, file: { raw: m.file.raw }, width: m.width, height: m.height, duration: m.duration, hasAudio: m.hasAudio })),
    tracks: doc.tracks.map((t) => ({ uuid: t.uuid, kind: t.kind, muted: !!t.muted, hidden: !!t.hidden, ...soundOf(t, TRACK_SOUND) })),
    clips: doc.clips.map((c) => ({ uuid: c.uuid, trackUuid: c.trackUuid, start: c.start, duration: c.duration, inPoint: c.inPoint ?? 0, media: c.media ? { media_uuid: c.media.media_uuid } : undefined, text: c.text, ...soundOf(c, CLIP_SOUND), ...soundOf(c, CLIP_PICTURE) })),
    transitions: doc.transitions.map((t) => ({ uuid: t.uuid, trackUuid: t.trackUuid, fromClip: t.fromClip, toClip: t.toClip, duration: t.duration, transitionId: transitionKind(t) })),
  };
}

/** The host's options for the panel's choices. */
export function optionsOf(doc, choices, output) {
  const canvas = canvasOf(doc);
  const [width, height] = sizeFor(canvas, choices.size);
  const range = rangeOf(doc, choices.range);
  const o = {
    format: choices.format,
    output,
    width,
    height,
    fps: choices.fps === 'project' ? doc.fps || 30 : Number(choices.fps),
    quality: choices.format === 'mkv' ? 'standard' : choices.quality,
    subtitles: choices.subtitles,
    audio: !!choices.audio,
  };
  if (isAnimation(choices.format)) {
    [o.width, o.height] = sizeForLongSide(canvas, choices.animationSide ?? 480);
    o.fps = Number(choices.animationFps) || 15;
    o.plays = Number(choices.plays) || 0;
    o.audio = false;
    if (!ANIMATION_SUBTITLE_MODES.includes(o.subtitles)) o.subtitles = 'none';
    if (o.quality === 'custom') o.quality = 'standard';
  }
  if (o.quality === 'custom') o.bitrateKbps = Math.round(Number(choices.bitrateKbps) || 0);
  if (range) [o.rangeStart, o.rangeEnd] = range;
  return o;
}

/** "01:02" / "1:02:03" for an ETA in seconds; "—" when unknown. */
export function etaText(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '—';
  const s = Math.round(seconds);
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const ss = String(s % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${String(m).padStart(2, '0')}:${ss}`;
}
