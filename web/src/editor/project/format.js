// The project document on disk: versioned JSON.
//
//   {format: "fennlow-project", version, fps, workDir, media, tracks, clips, transitions}
//
// Media keep their path (`file.raw`) only: the URL a page loads a file from
// names the host's port, which changes with every launch, so `assetURL` is
// rebuilt when a project is opened. Subtitle segments are clips with a
// `text` on subtitle tracks.

export const PROJECT_FORMAT = 'fennlow-project';
export const PROJECT_VERSION = 1;
export const PROJECT_EXTENSION = 'fennlow';

export class ProjectError extends Error {}

export function emptyDocument(workDir = '') {
  return { version: PROJECT_VERSION, fps: 30, workDir, media: [], tracks: [], clips: [], transitions: [] };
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
    workDir: doc.workDir ?? '',
    media: doc.media.map(mediaForDisk),
    tracks: doc.tracks.map((t) => ({ ...t })),
    clips: doc.clips.map((c) => ({ ...c })),
    transitions: doc.transitions.map((t) => ({ ...t })),
  };
  return `${JSON.stringify(out, null, 2)}\n`;
}

const isObj = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isText = (v) => typeof v === 'string';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);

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
  for (const key of ['media', 'tracks', 'clips', 'transitions']) {
    if (data[key] !== undefined && !Array.isArray(data[key])) throw new ProjectError(`${key} is not a list`);
  }
  for (const m of data.media ?? []) {
    if (!isObj(m) || !isText(m.uuid) || !isObj(m.file) || !isText(m.file.raw)) throw new ProjectError('a media entry is damaged');
    doc.media.push({ ...m, label: isText(m.label) ? m.label : m.file.raw, file: { raw: m.file.raw, assetURL: toURL(m.file.raw) } });
  }
  for (const t of data.tracks ?? []) {
    if (!isObj(t) || !isText(t.uuid) || !['video', 'audio', 'subtitle'].includes(t.kind)) throw new ProjectError('a track entry is damaged');
    doc.tracks.push({ ...t });
  }
  const tracks = new Set(doc.tracks.map((t) => t.uuid));
  const media = new Set(doc.media.map((m) => m.uuid));
  for (const c of data.clips ?? []) {
    if (!isObj(c) || !isText(c.uuid) || !isNum(c.start) || !isNum(c.duration) || !(c.duration > 0) || !isNum(c.inPoint ?? 0)) {
      throw new ProjectError('a clip entry is damaged');
    }
    if (!tracks.has(c.trackUuid)) throw new ProjectError(`clip ${c.uuid} names a track that does not exist`);
    if (c.media && !media.has(c.media.media_uuid)) throw new ProjectError(`clip ${c.uuid} names media that does not exist`);
    doc.clips.push({ ...c, inPoint: c.inPoint ?? 0 });
  }
  const clips = new Set(doc.clips.map((c) => c.uuid));
  for (const t of data.transitions ?? []) {
    if (!isObj(t) || !clips.has(t.fromClip) || !clips.has(t.toClip) || !isNum(t.duration)) throw new ProjectError('a transition entry is damaged');
    doc.transitions.push({ ...t });
  }
  return doc;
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
