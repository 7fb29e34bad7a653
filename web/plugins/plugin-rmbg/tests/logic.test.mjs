import assert from 'node:assert/strict';
import { test } from 'node:test';
import { acceptImagePath, baseNameOf, pngSaveName, safeFileName, withPngExtension, workingSize } from '../logic.js';

test('workingSize caps the long side at 1280 and keeps the aspect', () => {
  const cases = [
    [4000, 3000, 1280, 960],
    [1000, 3000, 426, 1280],
    [1280, 1280, 1280, 1280],
    [3000, 3000, 1280, 1280], // square, not wider than tall: the height rule
    [640, 480, 640, 480],
    [5000, 2, 1280, 1], // never collapses to nothing
  ];
  for (const [w, h, ww, wh] of cases) assert.deepEqual(workingSize(w, h), { width: ww, height: wh }, `${w}x${h}`);
});

test('acceptImagePath: image types only, any case, extended-length prefix removed', () => {
  const cases = [
    ['/home/u/a.png', '/home/u/a.png'],
    ['/home/u/A.JPEG', '/home/u/A.JPEG'],
    ['C:\\pics\\b.Jpg', 'C:\\pics\\b.Jpg'],
    ['/home/u/c.webp', '/home/u/c.webp'],
    ['\\\\?\\C:\\pics\\d.png', 'C:\\pics\\d.png'],
    ['/home/u/notes.txt', null],
    ['/home/u/clip.mp4', null],
    ['/home/u/png', null],
    ['/home/u/x.png/readme', null],
    ['/home/u/.png.gif', null],
    [undefined, null],
  ];
  for (const [raw, want] of cases) assert.equal(acceptImagePath(raw), want, String(raw));
});

test('names sent to the host and suggested for saving never leave their folder', () => {
  assert.equal(baseNameOf('/media/beach.jpg'), 'beach');
  assert.equal(baseNameOf('http://x/local?path=%2Fa%2Fb.png', 'beach.jpg'), 'beach'); // a clip's label wins
  assert.equal(baseNameOf('/whatever.png', 'no-dot'), 'no-dot');
  assert.equal(baseNameOf('/whatever.png', ''), ''); // a clip without a label sends an empty name
  const unsafe = [
    ['a/b', 'a_b'],
    ['..\\..\\etc', '.._.._etc'],
    ['..', '__'],
    ['.', '_'],
    ['x\0y', 'x_y'],
    ['ok name', 'ok name'],
  ];
  for (const [raw, want] of unsafe) assert.equal(safeFileName(raw), want, JSON.stringify(raw));
  assert.equal(pngSaveName('photo'), 'photo.png'); // not the input's own .jpg
  assert.equal(pngSaveName('a/b'), 'a_b.png');
  assert.equal(pngSaveName(''), 'result.png');
  assert.equal(withPngExtension('/out/x.PNG'), '/out/x.PNG');
  assert.equal(withPngExtension('/out/x.jpg'), '/out/x.jpg.png');
  assert.equal(withPngExtension('/out/x'), '/out/x.png');
});
