// The clip's audio for recognition: the host extracts the whole file's audio
// once (a cached 16-bit PCM WAV), the panel reads only the bytes of the
// clip's used range with an HTTP range request and resamples them to 16 kHz
// mono with an OfflineAudioContext.

export const TARGET_RATE = 16000;
const HEAD_BYTES = 64 * 1024;

/**
 * Reads a RIFF/WAVE header: {channels, sampleRate, bitsPerSample, dataOffset,
 * dataSize}. Throws a readable error for anything but 16-bit PCM.
 */
export function parseWavHeader(bytes, fileSize = Infinity) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new Error('不是 WAV 文件');
  let at = 12;
  let fmt = null;
  while (at + 8 <= bytes.length) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ') {
      if (at + 24 > bytes.length) break;
      fmt = { format: view.getUint16(at + 8, true), channels: view.getUint16(at + 10, true), sampleRate: view.getUint32(at + 12, true), bitsPerSample: view.getUint16(at + 22, true) };
    } else if (id === 'data') {
      if (!fmt) break;
      // 1 = PCM, 0xFFFE = extensible (the host writes its PCM sub-format for 3+ channels).
      if ((fmt.format !== 1 && fmt.format !== 0xfffe) || fmt.bitsPerSample !== 16 || !fmt.channels || !fmt.sampleRate) {
        throw new Error('音频格式不受支持（需要 16 位 PCM）');
      }
      const dataOffset = at + 8;
      return { channels: fmt.channels, sampleRate: fmt.sampleRate, bitsPerSample: 16, dataOffset, dataSize: Math.min(size, fileSize - dataOffset) };
    }
    at += 8 + size + (size & 1);
  }
  throw new Error('WAV 文件头不完整');
}

/** Byte range [start, end) of the frames from `from` for `duration` seconds. */
export function frameRange(header, from, duration) {
  const frameBytes = header.channels * 2;
  const frames = Math.floor(header.dataSize / frameBytes);
  const first = Math.min(frames, Math.max(0, Math.floor(from * header.sampleRate)));
  const last = Math.min(frames, Math.max(first, Math.ceil((from + duration) * header.sampleRate)));
  return { start: header.dataOffset + first * frameBytes, end: header.dataOffset + last * frameBytes, frames: last - first };
}

async function fetchRange(url, start, end) {
  const res = await fetch(url, { headers: { Range: `bytes=${start}-${end - 1}` } });
  if (!res.ok) throw new Error(`读取音频失败: HTTP ${res.status}`);
  const bytes = new Uint8Array(await res.arrayBuffer());
  // A server that ignores the range answers the whole file.
  return res.status === 206 ? bytes : bytes.subarray(start, end);
}

// Source audio is read and resampled a minute at a time, so an hour-long
// clip never holds more than a minute of 44.1 kHz stereo at once.
const PIECE_SECONDS = 60;

async function resamplePiece(pcm, header, frames, length) {
  const view = new DataView(pcm.buffer, pcm.byteOffset, pcm.byteLength);
  // Stereo and more are mixed down by the context when it renders one channel.
  const context = new OfflineAudioContext(1, length, TARGET_RATE);
  const buffer = context.createBuffer(header.channels, frames, header.sampleRate);
  for (let c = 0; c < header.channels; c++) {
    const channel = buffer.getChannelData(c);
    for (let i = 0, at = c * 2; i < frames; i++, at += header.channels * 2) channel[i] = view.getInt16(at, true) / 32768;
  }
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  source.start();
  return (await context.startRendering()).getChannelData(0);
}

/**
 * Loads `duration` seconds from `from` of the WAV at `url` as 16 kHz mono
 * samples. `isCancelled()` is asked between pieces; a cancelled load answers null.
 */
export async function loadRangeMono16k(url, from, duration, isCancelled = () => false) {
  const header = parseWavHeader(await fetchRange(url, 0, HEAD_BYTES));
  const range = frameRange(header, from, duration);
  if (range.frames === 0) throw new Error('片段范围内没有音频');
  const frameBytes = header.channels * 2;
  const at16k = (frame) => Math.round((frame * TARGET_RATE) / header.sampleRate);
  const out = new Float32Array(Math.max(1, at16k(range.frames)));
  const pieceFrames = PIECE_SECONDS * header.sampleRate;
  for (let first = 0; first < range.frames; first += pieceFrames) {
    if (isCancelled()) return null;
    const frames = Math.min(pieceFrames, range.frames - first);
    const start = range.start + first * frameBytes;
    const pcm = await fetchRange(url, start, start + frames * frameBytes);
    const offset = at16k(first);
    const length = Math.min(out.length - offset, at16k(first + frames) - offset);
    if (length > 0) out.set((await resamplePiece(pcm, header, Math.floor(pcm.byteLength / frameBytes), length)).subarray(0, length), offset);
  }
  return out;
}

/** Peaks of the used range from the host's peak file (one value per 50 ms), reduced to `buckets`. */
export function rangePeaks(peakJson, from, duration, buckets) {
  const data = Array.isArray(peakJson?.data) ? peakJson.data : [];
  const perSecond = 20;
  const first = Math.max(0, Math.floor(from * perSecond));
  const last = Math.min(data.length, Math.ceil((from + duration) * perSecond));
  const slice = data.slice(first, Math.max(first, last));
  const out = new Array(buckets).fill(0);
  if (!slice.length) return out;
  for (let b = 0; b < buckets; b++) {
    const a = Math.floor((b * slice.length) / buckets);
    const z = Math.max(a + 1, Math.floor(((b + 1) * slice.length) / buckets));
    let m = 0;
    for (let i = a; i < z && i < slice.length; i++) m = Math.max(m, Math.abs(slice[i]));
    out[b] = Math.min(1, m);
  }
  return out;
}
