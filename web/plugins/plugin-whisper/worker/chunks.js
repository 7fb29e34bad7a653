// The 30 s windows the audio is recognised in: each overlaps its neighbours
// by the stride on either side; `from`/`to` is the part of the clip a window
// alone accounts for (windows' parts tile the clip), used for progress.

/** Windows over `length` samples: {offset, end, stride: [len, left, right] (samples), from, to (seconds)}. */
export function planWindows(length, sampleRate, chunkLengthS, strideLengthS) {
  const window = sampleRate * chunkLengthS;
  const stride = sampleRate * strideLengthS;
  const jump = window - 2 * stride;
  const windows = [];
  let offset = 0;
  for (;;) {
    const end = Math.min(offset + window, length);
    const isFirst = offset === 0;
    const isLast = offset + window >= length;
    windows.push({
      offset,
      end,
      stride: [end - offset, isFirst ? 0 : stride, isLast ? 0 : stride],
      isLast,
      from: (isFirst ? 0 : offset + stride) / sampleRate,
      to: (isLast ? length : offset + window - stride) / sampleRate,
    });
    if (isLast) return windows;
    offset += jump;
  }
}
