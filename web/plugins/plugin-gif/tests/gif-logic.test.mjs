// The GIF maker's rules that need no page: texts, range, sizes, crop,
// progress and paths.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { fileSizeText, formatLength, formatPlayerTime, formatRangeTime, totalLengthText } from '../lib/format.js';
import { frameTimes, initialRange, moveEnd, moveStart, pausedPositionAfterRangeChange, rangeCentredOn, rangeUnderLimit, shiftRange, sliderWindow, loopPosition } from '../lib/range.js';
import { CROP_RATIOS, clampLongSide, drawnRect, keepsDrawnRect, movedRect, outputSize, pointerToVideo, refitRect, sizeOnLoad } from '../lib/geometry.js';
import { progressAfter } from '../lib/progress.js';
import { isLocalFileUrl, isVideoPath, localVideoFile, videoPathLabel } from '../lib/paths.js';

test('time and size texts', () => {
  const cases = [
    [formatRangeTime, 5.25, '00:05-250'],
    [formatRangeTime, 0, '00:00-000'],
    [formatRangeTime, 3725.5, '01:02:05-500'],
    [formatRangeTime, 59.9996, '01:00-000'],
    [formatLength, 3.4, '00:03'],
    [formatLength, 3600, '01:00:00'],
    [formatPlayerTime, 5.3, '00:05.3'],
    [formatPlayerTime, 59.96, '01:00.0'],
    [formatPlayerTime, 65.04, '01:05.0'],
    [fileSizeText, 0, '0 B'],
    [fileSizeText, 1536, '1.5 KB'],
    [fileSizeText, 1024, '1 KB'],
    [fileSizeText, 1000, '1000 B'],
    [fileSizeText, 5 * 1024 * 1024 + 1, '5 MB'],
    [fileSizeText, 3 * 1024 ** 4, '3072 GB'],
  ];
  for (const [fn, input, want] of cases) assert.equal(fn(input), want, `${fn.name}(${input})`);
  assert.equal(totalLengthText(3, 5), '总时长: 00:03 (限制: 5s)');
  assert.equal(totalLengthText(100, 0), '总时长: 01:40 (限制: 无)');
});

test('range on load, handles and bar', () => {
  assert.deepEqual(initialRange(3, 5), { start: 0, end: 3 });
  assert.deepEqual(initialRange(100, 0), { start: 0, end: 60 });
  assert.deepEqual(initialRange(100, 10), { start: 0, end: 10 });
  // Opened on a timeline clip: the clip's in and out points, under the same cuts.
  const spans = [
    // [video length, limit, clip span, range]
    [100, 5, { inPoint: 10, duration: 3 }, { start: 10, end: 13 }],
    [100, 2, { inPoint: 10, duration: 3 }, { start: 10, end: 12 }],
    [100, 0, { inPoint: 20, duration: 70 }, { start: 20, end: 80 }],
    [12, 0, { inPoint: 10, duration: 5 }, { start: 10, end: 12 }],
    [100, 5, { inPoint: 10, duration: 0 }, { start: 0, end: 5 }],
  ];
  for (const [length, limit, span, want] of spans) assert.deepEqual(initialRange(length, limit, span), want, JSON.stringify(span));
  // A limit chosen after loading cuts a longer range at once (2 s chosen, 2 s written).
  assert.deepEqual(rangeUnderLimit(1, 6, 2), { start: 1, end: 3 });
  assert.deepEqual(rangeUnderLimit(1, 2, 5), { start: 1, end: 2 });
  assert.deepEqual(rangeUnderLimit(1, 90, 0), { start: 1, end: 90 });
  // The start handle past the end stops 0.01 s before it; the limit binds.
  assert.ok(Math.abs(moveStart(9, 4, 5) - 3.99) < 1e-9);
  assert.equal(moveStart(0, 20, 5), 15);
  assert.equal(moveStart(0, 20, 0), 0);
  assert.ok(Math.abs(moveEnd(1, 2, 5) - 2.01) < 1e-9);
  assert.equal(moveEnd(30, 2, 5), 7);
  // Dragging the bar past either end slides back keeping the length.
  assert.deepEqual(shiftRange(2, 5, -4, 10), { start: 0, end: 3 });
  assert.deepEqual(shiftRange(2, 5, 7, 10), { start: 7, end: 10 });
  assert.equal(loopPosition(5, 1, 5), 1);
  assert.equal(loopPosition(0.5, 1, 5), 1);
  assert.equal(loopPosition(3, 1, 5), 3);
  assert.equal(pausedPositionAfterRangeChange({ start: 0, end: 0 }, { start: 0, end: 3 }), 0);
  assert.equal(pausedPositionAfterRangeChange({ start: 0, end: 3 }, { start: 0, end: 2 }), 2);
  assert.equal(pausedPositionAfterRangeChange({ start: 0, end: 3 }, { start: 1, end: 3 }), 1);
  assert.equal(pausedPositionAfterRangeChange({ start: 1, end: 3 }, { start: 1.0005, end: 3 }), null);
});

test('edit-mode frame times: floor((end - start) * fps) frames, also where the product rounds down', () => {
  const t = frameTimes(0, 2, 10);
  assert.equal(t.length, 20);
  assert.ok(Math.abs(t[19] - 1.9) < 1e-9);
  assert.equal(frameTimes(1.3, 3.3, 10).length, 20);
  assert.equal(frameTimes(0, 0.05, 10).length, 0);
  assert.equal(frameTimes(0, 10, 15).length, 150);
});

test('sizes: load, long side, output', () => {
  assert.deepEqual(sizeOnLoad(1920, 1080), { width: 512, height: 288 });
  assert.deepEqual(sizeOnLoad(320, 240), { width: 320, height: 240 });
  assert.deepEqual(outputSize(512, 1080, 1920), { width: 288, height: 512 });
  assert.deepEqual(outputSize(400, 1920, 1080), { width: 400, height: 225 });
  assert.deepEqual(outputSize(300, 400, 400), { width: 300, height: 300 });
  assert.deepEqual([1000, 100, 150, 800, 'x'].map((v) => clampLongSide(v, 512)), [800, 150, 150, 800, 512]);
});

test('crop: drawing with a ratio, clamping, discarding, moving and refitting', () => {
  const W = 1280;
  const H = 720;
  // Wider than 16:9 -> the height follows the width; the sign of dy is kept.
  assert.deepEqual(drawnRect({ x: 100, y: 400 }, { x: 420, y: 390 }, CROP_RATIOS['16:9'], W, H), { x: 100, y: 220, width: 320, height: 180 });
  // Taller -> the width follows the height, leftwards.
  assert.deepEqual(drawnRect({ x: 500, y: 100 }, { x: 490, y: 400 }, 1, W, H), { x: 200, y: 100, width: 300, height: 300 });
  // Past the bottom edge: the height is cut and the width follows.
  assert.deepEqual(drawnRect({ x: 100, y: 600 }, { x: 500, y: 700 }, 1, W, H), { x: 100, y: 600, width: 120, height: 120 });
  // Free: the rectangle between the two points.
  assert.deepEqual(drawnRect({ x: 300, y: 300 }, { x: 200, y: 250 }, null, W, H), { x: 200, y: 250, width: 100, height: 50 });
  assert.equal(keepsDrawnRect({ x: 0, y: 0, width: 80, height: 300 }), false);
  assert.equal(keepsDrawnRect({ x: 0, y: 0, width: 100, height: 100 }), true);
  assert.deepEqual(movedRect({ x: 100, y: 100, width: 400, height: 400 }, 2000, -500, W, H), { x: 880, y: 0, width: 400, height: 400 });
  // A free 400x400 switched to 16:9 is 400x225 about the same centre.
  assert.deepEqual(refitRect({ x: 200, y: 100, width: 400, height: 400 }, 16 / 9, W, H), { x: 200, y: 187.5, width: 400, height: 225 });
  // 9:16 from a wide rectangle: canvas height bounds it; pushed back inside.
  assert.deepEqual(refitRect({ x: 0, y: 0, width: 1200, height: 300 }, 9 / 16, W, H), { x: 397.5, y: 0, width: 405, height: 720 });
});

test('pointer mapping through the letter-boxed canvas', () => {
  // A 1280x720 canvas shown in an 800x600 box: scale 0.625, 75 px bands above and below.
  const box = { left: 10, top: 20, width: 800, height: 600 };
  assert.deepEqual(pointerToVideo(10 + 400, 20 + 75 + 225, box, 1280, 720), { x: 640, y: 360 });
  assert.deepEqual(pointerToVideo(0, 0, box, 1280, 720), { x: 0, y: 0 });
  assert.deepEqual(pointerToVideo(5000, 5000, box, 1280, 720), { x: 1280, y: 720 });
});

test('progress follows the host events by stage, never back, below 100 % until the answer', () => {
  const fastGif = { mode: 'fast', format: 'gif', transparent: false };
  let p = progressAfter(0, fastGif, { stage: 'palette', done: 1, total: 2 });
  assert.equal(p, 0.25);
  p = progressAfter(p, fastGif, { stage: 'encode', done: 1, total: 2 });
  assert.equal(p, 0.75);
  assert.equal(progressAfter(p, fastGif, { stage: 'palette', done: 2, total: 2 }), 0.75);
  assert.equal(progressAfter(p, fastGif, { stage: 'encode', done: 2, total: 2 }), 0.99);
  assert.equal(progressAfter(0, { mode: 'fast', format: 'webp' }, { stage: 'encode', done: 1, total: 4 }), 0.25);
  // Sessions send frames without a total: the page's frame count stands in.
  const edit = { mode: 'edit', format: 'gif' };
  assert.equal(progressAfter(0, edit, { stage: 'frames', done: 10, total: null }, 20), 0.45);
  assert.equal(progressAfter(0.1, edit, { stage: 'unknown', done: 1, total: 1 }), 0.1);
});

test('paths: dropped videos, converted URLs and the file fast mode converts', () => {
  const table = [
    ['/v/clip.MOV', true],
    ['/v/clip.webm', true],
    ['/v/clip.avi.txt', false],
    ['/v/mp4', false],
    [undefined, false],
  ];
  for (const [p, want] of table) assert.equal(isVideoPath(p), want, String(p));
  const url = 'http://127.0.0.1:4000/local?path=%2Fv%2Fa.mp4';
  assert.ok(isLocalFileUrl(url));
  assert.equal(videoPathLabel(url), 'Video Preview');
  assert.equal(videoPathLabel(''), 'Video Preview');
  assert.equal(videoPathLabel('/v/a.mp4'), '/v/a.mp4');
  assert.equal(localVideoFile('/v/a.mp4', ''), '/v/a.mp4');
  assert.equal(localVideoFile(url, '/v/raw.mp4'), '/v/raw.mp4');
  assert.equal(localVideoFile(url, 'http://x/y'), null);
  assert.equal(localVideoFile('', ''), null);
});

test('on a long video the handles run over a window around the range', () => {
  const cases = [
    // [video length, start, end, window]
    [300, 0, 60, { from: 0, to: 300 }], // short: the whole video
    [7200, 0, 60, { from: 0, to: 240 }], // two hours: four times the range, kept inside
    [7200, 3600, 3602, { from: 3586, to: 3616 }], // at least 30 s
    [7200, 7190, 7200, { from: 7160, to: 7200 }], // at the end: slid back inside
  ];
  for (const [length, start, end, want] of cases) assert.deepEqual(sliderWindow(length, start, end), want, `${start}-${end}`);
  // The overview moves the range, keeping its size, centred where it is pointed at.
  assert.deepEqual(rangeCentredOn(3600, 0, 60, 7200), { start: 3570, end: 3630 });
  assert.deepEqual(rangeCentredOn(7199, 0, 60, 7200), { start: 7140, end: 7200 });
});
