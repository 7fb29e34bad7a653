// FFmpeg input descriptions as Debian's ffmpeg prints them.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { parseProbe } from '../src/editor/media/probe.js';

const cases = [
  ['webm with sound', `Input #0, matroska,webm, from 'clip.webm':
  Duration: 00:00:02.01, start: -0.007000, bitrate: 252 kb/s
  Stream #0:0: Video: vp8, yuv420p(tv, progressive), 320x240, SAR 1:1 DAR 4:3, 30 fps, 30 tbr, 1k tbn
  Stream #0:1: Audio: opus, 48000 Hz, mono, fltp`, { type: 'video', duration: 2.01, width: 320, height: 240, hasAudio: true }],
  ['mp4 with language tags and codec tags', `Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':
  Duration: 01:02:03.50, start: 0.000000, bitrate: 1000 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), 1920x1080 [SAR 1:1 DAR 16:9], 25 fps
  Stream #0:1[0x2](eng): Audio: aac (LC) (mp4a / 0x6134706D), 48000 Hz, stereo, fltp, 128 kb/s (default)`, { type: 'video', duration: 3723.5, width: 1920, height: 1080, hasAudio: true }],
  ['wav', `Input #0, wav, from 'a.wav':
  Duration: 00:00:01.00, bitrate: 706 kb/s
  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s`, { type: 'audio', duration: 1, width: null, height: null, hasAudio: true }],
  ['png', `Input #0, png_pipe, from 'astronaut.png':
  Duration: N/A, bitrate: N/A
  Stream #0:0: Video: png, rgb24(pc), 512x512 [SAR 11811:11811 DAR 1:1], 25 fps, 25 tbr, 25 tbn`, { type: 'image', duration: null, width: 512, height: 512, hasAudio: false }],
  ['mp3 with cover art', `Input #0, mp3, from 'song.mp3':
  Duration: 00:03:00.00, start: 0.025057, bitrate: 320 kb/s
  Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 320 kb/s
  Stream #0:1: Video: mjpeg (Baseline), yuvj420p(pc, bt470bg/unknown/unknown), 500x500, 90k tbr, 90k tbn (attached pic)`, { type: 'audio', duration: 180, width: 500, height: 500, hasAudio: true }],
];

test('input descriptions become media facts', () => {
  for (const [name, text, want] of cases) assert.deepEqual(parseProbe(`${text}\nAt least one output file must be specified`), want, name);
});

test('text without streams is not media', () => {
  for (const text of ['', null, "x.txt: Invalid data found when processing input", 'Input #0, tty, from x:\n  Duration: 00:00:01.00']) {
    assert.equal(parseProbe(text), null);
  }
});
