import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { test } from 'node:test';
import { encodingsFor, precompress } from '../precompress.js';

const text = Buffer.from('export function f(a) { return a + 1; }\n'.repeat(200));

test('which files get compressed copies, and that the copies decode to the same bytes', () => {
  const cases = [
    ['a.js', text, ['.br', '.gz']],
    ['A.CSS', text, ['.br', '.gz']],
    ['m.wasm', text, ['.br', '.gz']],
    ['small.js', text.subarray(0, 1000), []],
    ['photo.jpg', text, []],
    ['font.woff2', text, []],
    // Random bytes do not shrink by a tenth: no copy.
    ['noise.js', crypto.randomBytes(4096), []],
  ];
  for (const [name, data, want] of cases) {
    const got = encodingsFor(name, data);
    assert.deepEqual(got.map((e) => e.suffix), want, name);
    for (const { suffix, bytes } of got) {
      const back = suffix === '.br' ? zlib.brotliDecompressSync(bytes) : zlib.gunzipSync(bytes);
      assert.ok(back.equals(data), `${name}${suffix}`);
    }
  }
});

test('precompress mirrors the build folder and starts from an empty one', () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'precompress-'));
  try {
    const dist = path.join(tmp, 'dist');
    const out = path.join(tmp, 'encoded');
    fs.mkdirSync(path.join(dist, 'assets', 'plugins', 'p'), { recursive: true });
    fs.writeFileSync(path.join(dist, 'index.html'), '<!doctype html>');
    fs.writeFileSync(path.join(dist, 'assets', 'plugins', 'p', 'index.js'), text);
    fs.mkdirSync(out);
    fs.writeFileSync(path.join(out, 'stale.js.br'), 'old');
    precompress(dist, out);
    const files = fs.readdirSync(out, { recursive: true }).filter((f) => fs.statSync(path.join(out, f)).isFile()).sort();
    assert.deepEqual(files, ['assets/plugins/p/index.js.br', 'assets/plugins/p/index.js.gz']);
    assert.deepEqual(fs.readdirSync(dist, { recursive: true }).sort(), ['assets', 'assets/plugins', 'assets/plugins/p', 'assets/plugins/p/index.js', 'index.html']);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
