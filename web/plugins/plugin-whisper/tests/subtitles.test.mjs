// Segment placement, subtitle files, time input and model folders.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { formatTimestamp, missingModelFiles, parseTimestamp, placeSegments, toSrt, toVtt, weightTypes } from '../panel/subtitles.js';
import { frameRange, parseWavHeader, rangePeaks } from '../panel/audio.js';

test('placing segments over a 10 s range', () => {
  const cases = [
    // A segment with only a start reaches to the next start, the last one to the range end.
    [[{ text: 'a', start: 0, end: 2 }, { text: 'b', start: 2, end: 2 }, { text: 'c', start: 5, end: 5 }],
      [{ text: 'a', start: 0, end: 2 }, { text: 'b', start: 2, end: 5 }, { text: 'c', start: 5, end: 10 }]],
    // Out of order in, in order out; ends kept inside the range; late and empty ones dropped.
    [[{ text: 'late', start: 12, end: 13 }, { text: ' y ', start: 6, end: 14 }, { text: 'x', start: 1, end: 3 }, { text: '  ', start: 4, end: 5 }],
      [{ text: 'x', start: 1, end: 3 }, { text: 'y', start: 6, end: 10 }]],
    // An end before its start counts as missing.
    [[{ text: 'p', start: 3, end: 1 }, { text: 'q', start: 7, end: 8 }], [{ text: 'p', start: 3, end: 7 }, { text: 'q', start: 7, end: 8 }]],
  ];
  for (const [input, want] of cases) assert.deepEqual(placeSegments(input, 10), want);
});

test('SubRip and WebVTT files', () => {
  const segs = [{ text: 'Hello & <you>', start: 0, end: 1.5 }, { text: 'line one\n\nline two', start: 3661.0004, end: 3662.9996 }];
  assert.equal(toSrt(segs), '1\n00:00:00,000 --> 00:00:01,500\nHello & <you>\n\n2\n01:01:01,000 --> 01:01:03,000\nline one\nline two\n');
  assert.equal(toVtt(segs), 'WEBVTT\n\n00:00:00.000 --> 00:00:01.500\nHello &amp; &lt;you&gt;\n\n01:01:01.000 --> 01:01:03.000\nline one\nline two\n');
  // A cue text may not hold the cue timing arrow.
  assert.equal(toVtt([{ text: 'a --> b', start: 0, end: 1 }]).split('\n')[3], 'a --&gt; b');
});

test('times typed by the user', () => {
  const cases = [['75.5', 75.5], ['1:15.5', 75.5], ['00:01:15,500', 75.5], [' 2 ', 2], ['01:00:00.000', 3600], ['', NaN], ['1:2:3:4', NaN], ['-1', NaN], ['abc', NaN]];
  for (const [text, want] of cases) assert.equal(parseTimestamp(text), want, text);
  assert.equal(parseTimestamp(formatTimestamp(5025.125, '.')), 5025.125);
});

test('model folders: weight types offered and what is missing', () => {
  const onnx = ['encoder_model_q4.onnx', 'decoder_model_merged_q4.onnx', 'encoder_model.onnx', 'decoder_model_merged.onnx', 'encoder_model_quantized.onnx'];
  assert.deepEqual(weightTypes(onnx), ['q4', 'fp32']);
  const files = ['config.json', 'generation_config.json', 'preprocessor_config.json', 'tokenizer.json', 'tokenizer_config.json'];
  assert.deepEqual(missingModelFiles(files, onnx), []);
  assert.deepEqual(missingModelFiles(files.slice(1), ['encoder_model.onnx']), ['config.json', 'onnx/encoder_model*.onnx + onnx/decoder_model_merged*.onnx']);
});

function wav({ channels = 2, rate = 44100, frames = 10, extraChunk = false, bits = 16 }) {
  const chunks = [];
  const u32 = (v) => [v & 255, (v >> 8) & 255, (v >> 16) & 255, (v >>> 24) & 255];
  const u16 = (v) => [v & 255, (v >> 8) & 255];
  const fmt = [...u16(1), ...u16(channels), ...u32(rate), ...u32(rate * channels * 2), ...u16(channels * 2), ...u16(bits)];
  chunks.push(...[..."fmt "].map((c) => c.charCodeAt(0)), ...u32(fmt.length), ...fmt);
  if (extraChunk) chunks.push(...[..."LIST"].map((c) => c.charCodeAt(0)), ...u32(3), 1, 2, 3, 0);
  const data = frames * channels * 2;
  chunks.push(...[..."data"].map((c) => c.charCodeAt(0)), ...u32(data), ...new Array(data).fill(0));
  return Uint8Array.from([...[..."RIFF"].map((c) => c.charCodeAt(0)), ...u32(4 + chunks.length), ...[..."WAVE"].map((c) => c.charCodeAt(0)), ...chunks]);
}

test('WAV headers and the byte range of a clip', () => {
  const h = parseWavHeader(wav({ extraChunk: true }));
  // An odd-sized chunk is padded to an even length before the next one.
  assert.deepEqual(h, { channels: 2, sampleRate: 44100, bitsPerSample: 16, dataOffset: 12 + 24 + 12 + 8, dataSize: 40 });
  const big = { ...h, dataOffset: 44, dataSize: 44100 * 4 * 60 };
  assert.deepEqual(frameRange(big, 1.5, 2), { start: 44 + 66150 * 4, end: 44 + 154350 * 4, frames: 88200 });
  // Past the end of the audio: clamped, empty.
  assert.equal(frameRange(big, 100, 5).frames, 0);
  assert.throws(() => parseWavHeader(wav({ bits: 24 })), /16 位 PCM/);
  assert.throws(() => parseWavHeader(new TextEncoder().encode('not a wav file at all')), /不是 WAV/);
});

test('waveform peaks of the used range', () => {
  const data = Array.from({ length: 200 }, (_, i) => (i >= 40 && i < 60 ? -0.8 : 0.1)); // 10 s, loud from 2 s to 3 s
  const out = rangePeaks({ data }, 2, 2, 4); // 2 s..4 s in four buckets of 0.5 s
  assert.deepEqual(out, [0.8, 0.8, 0.1, 0.1]);
  assert.deepEqual(rangePeaks({}, 0, 1, 3), [0, 0, 0]);
});
