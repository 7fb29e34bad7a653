// Reading a clip's range from the host's WAV a piece at a time: which bytes
// are asked for and where each resampled piece lands. The page's fetch and
// OfflineAudioContext are stood in for: the host answers ranges like the
// real /local, the context copies (a 16 kHz source needs no resampling).
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { loadRangeMono16k } from '../panel/audio.js';

function wavBytes(samples, rate) {
  const data = samples.length * 2;
  const out = new Uint8Array(44 + data);
  const v = new DataView(out.buffer);
  out.set(new TextEncoder().encode('RIFF'), 0);
  v.setUint32(4, 36 + data, true);
  out.set(new TextEncoder().encode('WAVEfmt '), 8);
  v.setUint32(16, 16, true);
  v.setUint16(20, 1, true);
  v.setUint16(22, 1, true);
  v.setUint32(24, rate, true);
  v.setUint32(28, rate * 2, true);
  v.setUint16(32, 2, true);
  v.setUint16(34, 16, true);
  out.set(new TextEncoder().encode('data'), 36);
  v.setUint32(40, data, true);
  samples.forEach((s, i) => v.setInt16(44 + i * 2, s, true));
  return out;
}

class CopyingContext {
  constructor(channels, length) {
    this.length = length;
    this.destination = {};
  }
  createBuffer(channels, frames) {
    const data = Array.from({ length: channels }, () => new Float32Array(frames));
    return { getChannelData: (c) => data[c] };
  }
  createBufferSource() {
    const ctx = this;
    return { connect() {}, start() {}, set buffer(b) { ctx.buffer = b; } };
  }
  async startRendering() {
    const out = new Float32Array(this.length);
    out.set(this.buffer.getChannelData(0).subarray(0, this.length));
    return { getChannelData: () => out };
  }
}

test('a 150 s range of a 16 kHz WAV arrives whole and in order, read in pieces of a minute', async () => {
  const rate = 16000;
  const seconds = 160;
  // Each sample tells its own index (mod 32768), so a misplaced piece shows.
  const samples = Array.from({ length: rate * seconds }, (_, i) => i % 32768);
  const file = wavBytes(samples, rate);
  const ranges = [];
  globalThis.OfflineAudioContext = CopyingContext;
  globalThis.fetch = async (url, { headers }) => {
    const [, a, b] = headers.Range.match(/bytes=(\d+)-(\d+)/);
    ranges.push([Number(a), Number(b)]);
    return new Response(file.slice(Number(a), Math.min(file.length, Number(b) + 1)), { status: 206 });
  };
  const out = await loadRangeMono16k('wav', 5, 150);
  assert.equal(out.length, 150 * rate);
  const from = 5 * rate;
  for (const i of [0, 1, 60 * rate - 1, 60 * rate, 120 * rate, 150 * rate - 1]) {
    assert.equal(Math.round(out[i] * 32768), (from + i) % 32768, `sample ${i}`);
  }
  // The header, then three pieces (60 s, 60 s, 30 s) of the range only.
  const piece = (s0, s1) => [44 + (from + s0 * rate) * 2, 44 + (from + s1 * rate) * 2 - 1];
  assert.deepEqual(ranges, [[0, 65535], piece(0, 60), piece(60, 120), piece(120, 150)]);
  // A load cancelled between pieces answers null.
  let asked = 0;
  assert.equal(await loadRangeMono16k('wav', 5, 150, () => ++asked > 1), null);
});
