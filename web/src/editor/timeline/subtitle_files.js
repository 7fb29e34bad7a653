// SubRip (.srt) and WebVTT (.vtt) files: reading cues out of them and
// writing a subtitle track as either, in timeline time.
//
// A cue is {start, end, text} in seconds. Reading is strict about what would
// lose or shift text (a time that does not parse, an end before its start)
// and names the line; it accepts what real files carry: a byte-order mark,
// CRLF line ends, cue numbers or none, WebVTT cue ids, settings, NOTE and
// STYLE blocks, hours left out, a dot or a comma before the milliseconds.

// `code` says what is wrong ('empty', 'no_timing', 'bad_time',
// 'backwards') for the interface's own words; `line` (1-based) where, and
// `detail` the line's text.
const ERROR_TEXTS = {
  empty: () => 'no subtitles in the file',
  no_timing: () => 'a cue has no "start --> end" line',
  bad_time: (d) => `cannot read the times "${d}"`,
  backwards: (d) => `the cue ends before it starts "${d}"`,
};

export class SubtitleFileError extends Error {
  constructor(code, line = null, detail = '') {
    const text = ERROR_TEXTS[code](detail);
    super(line ? `line ${line}: ${text}` : text);
    this.code = code;
    this.line = line;
    this.detail = detail;
  }
}

// hh:mm:ss,mmm or mm:ss.mmm (hours optional, 1-3 millisecond digits)
const TIME = /^(?:(\d{1,3}):)?([0-5]?\d):([0-5]\d)[.,](\d{1,3})$/;
const ARROW = /^(\S+)\s+-->\s+(\S+)(?:\s.*)?$/;

function parseTime(text) {
  const m = TIME.exec(text.trim());
  if (!m) return null;
  const ms = Number(m[4].padEnd(3, '0'));
  return Number(m[1] ?? 0) * 3600 + Number(m[2]) * 60 + Number(m[3]) + ms / 1000;
}

/** 'srt' | 'vtt' from a file name (default 'srt'). */
export function subtitleFormatOf(name) {
  return /\.vtt$/i.test(String(name ?? '')) ? 'vtt' : 'srt';
}

/**
 * The cues of an SRT or WebVTT text, in file order. Throws
 * SubtitleFileError naming the line when a cue is damaged, or when there
 * is no cue at all.
 */
export function parseSubtitles(text) {
  const lines = String(text ?? '').replace(/^\uFEFF/, '').split(/\r\n|\r|\n/);
  const vtt = /^WEBVTT(?:[ \t].*)?$/.test(lines[0] ?? '');
  const cues = [];
  let i = 0;
  // WebVTT's header (the signature and lines such as "Kind: captions") runs to the first blank line.
  if (vtt) while (i < lines.length && lines[i].trim() !== '') i++;
  while (i < lines.length) {
    // A block runs to the next blank line.
    while (i < lines.length && lines[i].trim() === '') i++;
    if (i >= lines.length) break;
    const first = i;
    const block = [];
    while (i < lines.length && lines[i].trim() !== '') block.push(lines[i++]);
    if (vtt && /^(NOTE|STYLE|REGION)(\s|$)/.test(block[0])) continue;
    // The timing line is the first or, after a number or cue id, the second.
    const at = block.findIndex((l) => l.includes('-->'));
    // A blank line inside a cue's text (common in hand-made files) leaves
    // a block of text only: it belongs to the cue before. A block that
    // starts with a number or a time is a cue whose timing is damaged.
    if (at < 0 && cues.length && !/^\s*\d+\s*$|\d+:\d+/.test(block[0])) {
      cues.at(-1).text += `\n${plainText(block.join('\n'), vtt)}`;
      continue;
    }
    if (at < 0 || at > 1) throw new SubtitleFileError('no_timing', first + 1);
    const m = ARROW.exec(block[at].trim());
    const start = m && parseTime(m[1]);
    const end = m && parseTime(m[2]);
    if (start === null || end === null || !m) throw new SubtitleFileError('bad_time', first + at + 1, block[at].trim());
    if (end < start) throw new SubtitleFileError('backwards', first + at + 1, block[at].trim());
    const body = block.slice(at + 1).join('\n');
    cues.push({ start, end, text: plainText(body, vtt) });
  }
  if (!cues.length) throw new SubtitleFileError('empty');
  return cues;
}

// Markup the text drawing does not carry (<i>, <font …>, <v Name>,
// {\an8}) is taken out; WebVTT's character escapes are read.
function plainText(body, vtt) {
  const s = body.replace(/<\/?[a-z][^>]*>|<\d[\d:.]*>/gi, '').replace(/\{\\[^}]*\}/g, '');
  return vtt ? unescapeVtt(s) : s;
}

function unescapeVtt(s) {
  return s.replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&nbsp;/g, '\u00a0').replace(/&amp;/g, '&');
}

function escapeVtt(s) {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function stamp(seconds, sep) {
  const ms = Math.round(Math.max(0, seconds) * 1000);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${p(Math.floor(ms / 3600000))}:${p(Math.floor(ms / 60000) % 60)}:${p(Math.floor(ms / 1000) % 60)}${sep}${p(ms % 1000, 3)}`;
}

// A cue's text with no blank line inside (a blank line ends a cue).
function cueBody(text) {
  return String(text ?? '').replace(/\r\n?/g, '\n').split('\n').filter((l) => l.trim() !== '').join('\n');
}

/** The cues as a file of `format` ('srt' | 'vtt'); cues without text are left out. */
export function formatSubtitles(cues, format = 'srt') {
  const vtt = format === 'vtt';
  const blocks = [];
  for (const c of cues) {
    const body = cueBody(c.text);
    if (!body) continue;
    const times = `${stamp(c.start, vtt ? '.' : ',')} --> ${stamp(c.end, vtt ? '.' : ',')}`;
    blocks.push(vtt ? `${times}\n${escapeVtt(body)}` : `${blocks.length + 1}\n${times}\n${body}`);
  }
  return vtt ? `WEBVTT\n\n${blocks.join('\n\n')}\n` : `${blocks.join('\n\n')}\n`;
}

/** The cues of a subtitle track in timeline time, in order. */
export function trackCues(doc, trackUuid) {
  return doc.clips
    .filter((c) => c.trackUuid === trackUuid && typeof c.text === 'string')
    .sort((a, b) => a.start - b.start)
    .map((c) => ({ start: c.start, end: c.start + c.duration, text: c.text }));
}
