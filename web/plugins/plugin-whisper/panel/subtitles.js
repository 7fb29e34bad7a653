// Subtitle segments as the panel edits, places and exports them. Times are
// seconds from the start of the clip's used range.

const pad = (n, w = 2) => String(n).padStart(w, '0');

/** "HH:MM:SS,mmm" (SubRip, `sep` ",") or "HH:MM:SS.mmm" (WebVTT, `sep` "."). */
export function formatTimestamp(seconds, sep = ',') {
  const ms = Math.max(0, Math.round((Number(seconds) || 0) * 1000));
  const h = Math.floor(ms / 3600000);
  const m = Math.floor((ms % 3600000) / 60000);
  const s = Math.floor((ms % 60000) / 1000);
  return `${pad(h)}:${pad(m)}:${pad(s)}${sep}${pad(ms % 1000, 3)}`;
}

/**
 * Reads a time typed by the user: "75.5", "1:15.5", "00:01:15,500". Answers
 * seconds, or NaN when the text is not a time.
 */
export function parseTimestamp(text) {
  const t = String(text ?? '').trim().replace(',', '.');
  if (!/^(\d+:){0,2}\d+(\.\d+)?$/.test(t)) return NaN;
  return t.split(':').reduce((acc, part) => acc * 60 + Number(part), 0);
}

/**
 * The segments as they go onto the timeline or into a file, over a range of
 * `length` seconds: in time order, a segment without a length (the model
 * gave only its start) lasts until the next one starts or the range ends,
 * ends are kept inside the range, and segments starting at or after its end
 * or without text are left out.
 */
export function placeSegments(segments, length) {
  const items = (segments ?? [])
    .map((s) => ({ text: String(s?.text ?? '').trim(), start: Math.max(0, Number(s?.start)), end: Number(s?.end) }))
    .filter((s) => s.text && Number.isFinite(s.start) && s.start < length)
    .sort((a, b) => a.start - b.start);
  return items.map((s, i) => {
    const next = i + 1 < items.length ? items[i + 1].start : length;
    let end = Number.isFinite(s.end) && s.end > s.start ? s.end : Math.max(next, s.start);
    end = Math.min(end, length);
    return { text: s.text, start: s.start, end };
  }).filter((s) => s.end > s.start);
}

// A cue's text may not hold an empty line (it would end the cue).
const cueText = (text) => text.replace(/\r\n?/g, '\n').replace(/\n\s*\n+/g, '\n').trim();

/** A SubRip (.srt) file of placed segments. */
export function toSrt(segments) {
  return segments
    .map((s, i) => `${i + 1}\n${formatTimestamp(s.start, ',')} --> ${formatTimestamp(s.end, ',')}\n${cueText(s.text)}\n`)
    .join('\n');
}

/** A WebVTT (.vtt) file of placed segments; "&", "<" and "-->" in the text are escaped. */
export function toVtt(segments) {
  const escape = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const cues = segments.map((s) => `${formatTimestamp(s.start, '.')} --> ${formatTimestamp(s.end, '.')}\n${escape(cueText(s.text))}\n`);
  return ['WEBVTT\n', ...cues].join('\n');
}

// Weight files of an exported Whisper: onnx/encoder_model<suffix>.onnx and
// onnx/decoder_model_merged<suffix>.onnx, the suffix naming the type.
const WEIGHT_SUFFIXES = [
  ['q4', '_q4'],
  ['q8', '_quantized'],
  ['fp32', ''],
  ['fp16', '_fp16'],
  ['int8', '_int8'],
  ['uint8', '_uint8'],
  ['bnb4', '_bnb4'],
  ['q4f16', '_q4f16'],
];

/** The weight types a model folder offers, from the names in its onnx/ folder. */
export function weightTypes(onnxFiles) {
  const names = new Set(onnxFiles ?? []);
  return WEIGHT_SUFFIXES.filter(([, suffix]) => names.has(`encoder_model${suffix}.onnx`) && names.has(`decoder_model_merged${suffix}.onnx`)).map(([type]) => type);
}

export const REQUIRED_FILES = ['config.json', 'generation_config.json', 'preprocessor_config.json', 'tokenizer.json', 'tokenizer_config.json'];

/** What a folder lacks to be a Whisper model folder (empty when it is one). */
export function missingModelFiles(files, onnxFiles) {
  const names = new Set(files ?? []);
  const missing = REQUIRED_FILES.filter((f) => !names.has(f));
  if (!weightTypes(onnxFiles).length) missing.push('onnx/encoder_model*.onnx + onnx/decoder_model_merged*.onnx');
  return missing;
}

// Download size estimate from a model's parameter count: about 4 bytes a
// parameter at fp32, 1 at q8 and 0.7 at q4 (some layers stay at higher
// precision).
const BYTES_PER_PARAM = { fp32: 4, fp16: 2, q8: 1, int8: 1, uint8: 1, q4: 0.7, bnb4: 0.7, q4f16: 0.6 };

/** "约 170 MB" / "约 3.2 GB": the estimated download of `params` parameters as `dtype`. */
export function sizeText(params, dtype) {
  const bytes = params * (BYTES_PER_PARAM[dtype] ?? 4);
  return bytes >= 1e9 ? `约 ${(bytes / 1e9).toFixed(1)} GB` : `约 ${Math.max(1, Math.round(bytes / 1e6))} MB`;
}
