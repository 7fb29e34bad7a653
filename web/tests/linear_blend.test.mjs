import assert from 'node:assert/strict';
import { test } from 'node:test';
import { blendTransition, gridHash } from '../src/editor/preview/linear_blend.js';

// One-pixel-high frames: picture A, picture B, the frame beneath.
const px = (...rgba) => new Uint8ClampedArray(rgba);
const run = (a, b, kind, p, dst = px(...Array(a.length / 4).fill([0, 0, 0, 255]).flat())) =>
  Array.from(blendTransition(dst, a, b, a.length / 4, 1, kind, p));

test('transitions mix in linear light with the built-in effects, as the export draws them', () => {
  const red = px(255, 0, 0, 255);
  const blue = px(0, 0, 255, 255);
  const cases = [
    // Half-way between red and blue is 0.5 linear each: 186, not the sRGB mix's 128.
    ['crossfade middle', red, blue, '0', 0.5, [186, 0, 186, 255]],
    ['crossfade ends', red, blue, '0', 0, [255, 0, 0, 255]],
    // A saved shader transition comes out as the crossfade.
    ['saved transition', red, blue, 'TR_260101_090000', 0.5, [186, 0, 186, 255]],
    // Through black: a quarter in is A at half its linear light.
    ['through black, first half', px(200, 100, 0, 255), blue, '3', 0.25, [146, 73, 0, 255]],
    ['through black, middle', red, blue, '3', 0.5, [0, 0, 0, 255]],
    ['through black, second half', red, px(0, 100, 200, 255), '3', 0.75, [0, 73, 146, 255]],
  ];
  for (const [name, a, b, kind, p, want] of cases) assert.deepEqual(run(a, b, kind, p), want, name);
  // Blinds on a 20-pixel row: ten slats of two pixels, each pixel a quarter or three quarters across its slat.
  const row = (c) => px(...Array(20).fill(c).flat());
  const blinds = run(row([255, 0, 0, 255]), row([0, 0, 255, 255]), '1', 0.5);
  const shown = Array.from({ length: 20 }, (_, x) => (blinds[x * 4] === 255 ? 'A' : blinds[x * 4 + 2] === 255 ? 'B' : '?')).join('');
  assert.equal(shown, 'BA'.repeat(10));
});

test('where neither picture reaches, the frame beneath stays; half-covered pixels blend over it', () => {
  const none = px(0, 0, 0, 0, 0, 0, 0, 0);
  const grey = px(50, 60, 70, 255, 50, 60, 70, 255);
  assert.deepEqual(run(none, none, '0', 0.5, grey.slice()), Array.from(grey));
  // A letterbox edge: A covers the pixel at half alpha, B not at all; half-way, a quarter covered.
  const a = px(255, 255, 255, 128, 0, 0, 0, 0);
  const out = run(a, none, '0', 0.5, px(0, 0, 0, 255, 0, 0, 0, 255));
  assert.deepEqual(out.slice(4), [0, 0, 0, 255]);
  assert.ok(Math.abs(out[0] - 64) <= 1, `quarter-covered white over black: ${out[0]}`);
});

test('the grid hash is the shader single-precision hash', () => {
  // Values the compositor computes in float: fract(sin(x * 127.1 + y * 311.7) * 43758.5453).
  for (const [x, y] of [[0, 0], [3, 7], [19, 19]]) {
    const h = gridHash(x, y);
    assert.ok(h >= 0 && h < 1);
    assert.equal(h, Math.fround(h));
  }
  assert.equal(gridHash(0, 0), 0);
});
