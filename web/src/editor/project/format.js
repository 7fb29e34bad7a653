// The project document on disk: versioned JSON.
//
//   {format: "fennlow-project", version, fps, width, height, markIn, markOut,
//    workDir, media, tracks, clips, transitions}
//
// `width` × `height` is the canvas every frame is drawn on (preview and
// export); `markIn`/`markOut` (seconds or null) the range the user marked
// with I and O. Version 1 files had no canvas: it is taken from the first
// video or image on the timeline when they are read.
//
// Media keep their path (`file.raw`) only: the URL a page loads a file from
// names the host's port, which changes with every launch, so `assetURL` is
// rebuilt when a project is opened. Subtitle segments are clips with a
// `text` on subtitle tracks; a clip with a `text` and no media on a picture
// track is a title. Tracks and text clips may carry a text `style`
// (renderer/text_style.js): kept with its valid fields, dropped when none.
//
// Version 3 adds the fields below: every one optional (absent means the
// default, so version 1 and 2 files read unchanged), and a version 2 program
// refuses a version 3 file instead of dropping what it cannot keep: a
// track's `name` (''), `hidden` and `locked` (false), its sound settings and
// text `style`; a clip's sound, picture and text settings; the document's
// `markers`, [{uuid, time, name}] in time order ([]), written only when
// there are some.

import { cleanTextStyle } from '../../renderer/text_style.js';

export const PROJECT_FORMAT = 'fennlow-project';
export const PROJECT_VERSION = 3;
export const DEFAULT_CANVAS = [1280, 720];
export const PROJECT_EXTENSION = 'fennlow';

export class ProjectError extends Error {}

export function emptyDocument(workDir = '') {
  return { version: PROJECT_VERSION, fps: 30, width: 0, height: 0, markIn: null, markOut: null, workDir, media: [], tracks: [], clips: [], transitions: [], markers: [] };
}

const hasSize = (m) => m && (m.type === 'video' || m.type === 'image') && m.width > 0 && m.height > 0;

/**
 * The canvas [width, height]: the document's own, else the first video or
 * image on the timeline (earliest clip), else the first such media, else
 * 1280 × 720.
 */
export function canvasOf(doc) {
  if (doc.width > 0 && doc.height > 0) return [doc.width, doc.height];
  const media = new Map(doc.media.map((m) => [m.uuid, m]));
  const placed = doc.clips
    .filter((c) => c.media && hasSize(media.get(c.media.media_uuid)))
    .sort((a, b) => a.start - b.start)[0];
  const m = placed ? media.get(placed.media.media_uuid) : doc.media.find(hasSize);
  return m ? [Math.round(m.width), Math.round(m.height)] : [...DEFAULT_CANVAS];
}

/** The marked range [in, out] clipped to the timeline, or null when none is set or it is empty. */
export function markedRange(doc, duration) {
  const a = Number.isFinite(doc.markIn) ? Math.max(0, doc.markIn) : 0;
  const b = Number.isFinite(doc.markOut) ? Math.min(duration, doc.markOut) : duration;
  if (!Number.isFinite(doc.markIn) && !Number.isFinite(doc.markOut)) return null;
  return b > a ? [a, b] : null;
}

function mediaForDisk(m) {
  const out = { uuid: m.uuid, label: m.label, type: m.type, file: { raw: m.file.raw } };
  for (const key of ['duration', 'width', 'height', 'size', 'hasAudio']) if (m[key] !== undefined) out[key] = m[key];
  return out;
}

/** The document as the text written to disk (stable key order, two-space indent). */
export function serializeProject(doc) {
  const out = {
    format: PROJECT_FORMAT,
    version: PROJECT_VERSION,
    fps: doc.fps,
    width: canvasOf(doc)[0],
    height: canvasOf(doc)[1],
    markIn: Number.isFinite(doc.markIn) ? doc.markIn : null,
    markOut: Number.isFinite(doc.markOut) ? doc.markOut : null,
    workDir: doc.workDir ?? '',
    media: doc.media.map(mediaForDisk),
    tracks: doc.tracks.map((t) => ({ ...t })),
    clips: doc.clips.map((c) => ({ ...c })),
    transitions: doc.transitions.map((t) => ({ ...t })),
  };
  if (doc.markers?.length) out.markers = doc.markers.map((m) => ({ uuid: m.uuid, time: m.time, name: m.name }));
  return `${JSON.stringify(out, null, 2)}\n`;
}

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

// A clip's optional picture fields: numbers where numbers go (their ranges
// are applied where they are used), a known fit mode.
function pictureFieldsValid(c) {
  const numbers = (o, keys) => o === undefined || (isObj(o) && keys.every((k) => o[k] === undefined || isNum(o[k])));
  return (
    numbers(c.transform, ['x', 'y', 'scale', 'rotation', 'opacity']) &&
    numbers(c.crop, ['left', 'top', 'right', 'bottom']) &&
    (c.fit === undefined || ['fit', 'fill', 'stretch'].includes(c.fit)) &&
    (c.speed === undefined || (isNum(c.speed) && c.speed > 0))
  );
}

// A record's text style with only its valid fields; none left: no style.
function withStyle(record) {
  if (record.style === undefined) return record;
  const style = cleanTextStyle(record.style);
  if (style) record.style = style;
  else delete record.style;
  return record;
}

/**
 * Reads a project text. Throws ProjectError with a sentence a person can act
 * on; `toURL(path)` rebuilds each media's assetURL.
 */
export function parseProject(text, toURL = (p) => p) {
  let data;
  try {
    data = JSON.parse(text);
  } catch (e) {
    throw new ProjectError(`not a project file (${e.message})`);
  }
  if (!isObj(data) || data.format !== PROJECT_FORMAT) throw new ProjectError('not a project file');
  if (!Number.isInteger(data.version) || data.version < 1) throw new ProjectError('project version missing');
  if (data.version > PROJECT_VERSION) {
    throw new ProjectError(`project written by a newer version (format ${data.version}, this program reads ${PROJECT_VERSION})`);
  }
  const doc = emptyDocument(isText(data.workDir) ? data.workDir : '');
  doc.fps = isNum(data.fps) && data.fps > 0 ? data.fps : 30;
  for (const key of ['media', 'tracks', 'clips', 'transitions', 'markers']) {
    if (data[key] !== undefined && !Array.isArray(data[key])) throw new ProjectError(`${key} is not a list`);
  }
  for (const m of data.media ?? []) {
    if (!isObj(m) || !isText(m.uuid) || !isObj(m.file) || !isText(m.file.raw)) throw new ProjectError('a media entry is damaged');
    doc.media.push({ ...m, label: isText(m.label) ? m.label : m.file.raw, file: { raw: m.file.raw, assetURL: toURL(m.file.raw) } });
  }
  for (const t of data.tracks ?? []) {
    if (!isObj(t) || !isText(t.uuid) || !['video', 'audio', 'subtitle'].includes(t.kind)) throw new ProjectError('a track entry is damaged');
    if ((t.name !== undefined && !isText(t.name)) || ['hidden', 'locked'].some((k) => t[k] !== undefined && typeof t[k] !== 'boolean')) {
      throw new ProjectError('a track entry is damaged');
    }
    doc.tracks.push(withStyle(keepSoundFields({ ...t, name: t.name ?? '' })));
  }
  const tracks = new Set(doc.tracks.map((t) => t.uuid));
  const media = new Set(doc.media.map((m) => m.uuid));
  for (const c of data.clips ?? []) {
    if (!isObj(c) || !isText(c.uuid) || !isNum(c.start) || !isNum(c.duration) || !(c.duration > 0) || !isNum(c.inPoint ?? 0)) {
      throw new ProjectError('a clip entry is damaged');
    }
    if (!tracks.has(c.trackUuid)) throw new ProjectError(`clip ${c.uuid} names a track that does not exist`);
    if (c.media && !media.has(c.media.media_uuid)) throw new ProjectError(`clip ${c.uuid} names media that does not exist`);
    if (!pictureFieldsValid(c)) throw new ProjectError(`clip ${c.uuid} has a damaged picture setting`);
    doc.clips.push(withStyle(keepSoundFields({ ...c, inPoint: c.inPoint ?? 0 })));
  }
  const clips = new Set(doc.clips.map((c) => c.uuid));
  for (const t of data.transitions ?? []) {
    if (!isObj(t) || !clips.has(t.fromClip) || !clips.has(t.toClip) || !isNum(t.duration)) throw new ProjectError('a transition entry is damaged');
    doc.transitions.push({ ...t });
  }
  for (const m of data.markers ?? []) {
    if (!isObj(m) || !isText(m.uuid) || !isNum(m.time) || m.time < 0 || (m.name !== undefined && !isText(m.name))) {
      throw new ProjectError('a marker entry is damaged');
    }
    doc.markers.push({ uuid: m.uuid, time: m.time, name: m.name ?? '' });
  }
  doc.markers.sort((a, b) => a.time - b.time);
  if (data.version >= 2 && Number.isInteger(data.width) && Number.isInteger(data.height) && data.width > 0 && data.height > 0) {
    doc.width = data.width;
    doc.height = data.height;
  } else {
    // Version 1: the canvas the preview showed, fixed from now on.
    [doc.width, doc.height] = canvasOf(doc);
  }
  doc.markIn = isNum(data.markIn) && data.markIn >= 0 ? data.markIn : null;
  doc.markOut = isNum(data.markOut) && data.markOut > 0 ? data.markOut : null;
  return doc;
}

// Sound settings of clips and tracks are optional; a damaged one is read as
// its default rather than refusing the whole file.
const SOUND_FIELDS = {
  volumeDb: isNum,
  fadeIn: (v) => isNum(v) && v >= 0,
  fadeOut: (v) => isNum(v) && v >= 0,
  muted: (v) => typeof v === 'boolean',
  solo: (v) => typeof v === 'boolean',
  linkId: (v) => isText(v) && v !== '',
};

function keepSoundFields(record) {
  for (const [key, ok] of Object.entries(SOUND_FIELDS)) if (key in record && !ok(record[key])) delete record[key];
  return record;
}

/** `/a/b/My film.fennlow` -> `/a/b/My film.fennlow.autosave` */
export function autosavePathFor(projectPath) {
  return `${projectPath}.autosave`;
}

export function baseName(path) {
  const s = String(path ?? '').replace(/\\/g, '/');
  return s.slice(s.lastIndexOf('/') + 1);
}

export function dirName(path) {
  const s = String(path ?? '');
  const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return i <= 0 ? (i === 0 ? s[0] : '') : s.slice(0, i);
}

/** The recent list after opening `path`: newest first, no repeats, at most `max`. */
export function pushRecent(list, path, max = 10) {
  return [path, ...(list ?? []).filter((p) => p !== path)].slice(0, max);
}

/**
 * Finds new homes for missing media: for each missing record, a file of the
 * same name among `candidates` (paths). Answers [{uuid, raw}].
 */
export function relinkByName(missing, candidates) {
  const byName = new Map();
  for (const p of candidates) if (!byName.has(baseName(p))) byName.set(baseName(p), p);
  const out = [];
  for (const m of missing) {
    const hit = byName.get(baseName(m.file.raw));
    if (hit) out.push({ uuid: m.uuid, raw: hit });
  }
  return out;
}
