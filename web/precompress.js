// Compresses the text files of the web build ahead of time, so the host can
// answer a browser that accepts it with the compressed bytes instead of
// compressing per request:
//
//   node web/precompress.js <dist> <encoded>
//
// writes <encoded>/<path>.br (brotli) and <encoded>/<path>.gz (gzip) for
// every compressible file <dist>/<path> where the encoding saves enough to
// be worth a second copy. <encoded> is emptied first; <dist> is not touched.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

// Text and web assembly; pictures, fonts and media are compressed already.
export const COMPRESSIBLE = new Set(['.html', '.js', '.mjs', '.css', '.json', '.svg', '.wasm', '.txt', '.map', '.xml', '.wgsl']);
// Below this a compressed answer saves less than its headers cost.
export const MIN_SIZE = 1024;
// An encoding must save at least a tenth of the bytes.
export const MAX_RATIO = 0.9;
// Brotli's best setting costs about a second per megabyte; larger files (the
// speech recogniser's runtime) get a faster setting of nearly the same size.
const BROTLI_BEST_UP_TO = 2 << 20;

export function brotli(data) {
  const quality = data.length <= BROTLI_BEST_UP_TO ? 11 : 7;
  return zlib.brotliCompressSync(data, {
    params: {
      [zlib.constants.BROTLI_PARAM_QUALITY]: quality,
      [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  });
}

export function gzip(data) {
  return zlib.gzipSync(data, { level: 9 });
}

/** The encodings worth keeping for `data` named `name`: [{suffix, bytes}]. */
export function encodingsFor(name, data) {
  if (!COMPRESSIBLE.has(path.extname(name).toLowerCase()) || data.length < MIN_SIZE) return [];
  const out = [];
  for (const [suffix, encode] of [['.br', brotli], ['.gz', gzip]]) {
    const bytes = encode(data);
    if (bytes.length <= data.length * MAX_RATIO) out.push({ suffix, bytes });
  }
  return out;
}

function* files(dir, rel = '') {
  for (const e of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
    const r = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) yield* files(dir, r);
    else if (e.isFile()) yield r;
  }
}

/** Writes the encoded copies of `dist` into `encoded`; returns {files, bytes, encodedBytes}. */
export function precompress(dist, encoded) {
  fs.rmSync(encoded, { recursive: true, force: true });
  fs.mkdirSync(encoded, { recursive: true });
  const totals = { files: 0, bytes: 0, encodedBytes: 0 };
  for (const rel of files(dist)) {
    const data = fs.readFileSync(path.join(dist, rel));
    const encodings = encodingsFor(rel, data);
    if (!encodings.length) continue;
    totals.files += 1;
    totals.bytes += data.length;
    fs.mkdirSync(path.dirname(path.join(encoded, rel)), { recursive: true });
    for (const { suffix, bytes } of encodings) fs.writeFileSync(path.join(encoded, rel + suffix), bytes);
    totals.encodedBytes += encodings[0].bytes.length;
  }
  return totals;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [dist, encoded] = process.argv.slice(2);
  if (!dist || !encoded) {
    console.error('usage: precompress.js <dist> <encoded>');
    process.exit(2);
  }
  precompress(path.resolve(dist), path.resolve(encoded));
}
