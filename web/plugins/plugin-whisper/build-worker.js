// Builds the recognition worker (with the recognition library bundled in)
// into <outDir>/asr-worker.js and copies ONNX Runtime's web-assembly files
// beside it into <outDir>/ort/, where the worker looks for them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { build } from 'vite';
import { minifyChunks } from '../build.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);
const ORT_FILES = ['ort-wasm-simd-threaded.asyncify.mjs', 'ort-wasm-simd-threaded.asyncify.wasm'];

// onnxruntime-web's exports hide package.json; find dist/ from its main file.
function ortDist() {
  let dir = path.dirname(require.resolve('onnxruntime-web'));
  while (path.basename(dir) !== 'dist') dir = path.dirname(dir);
  return dir;
}

export async function buildWorker(outDir, { logLevel = 'warn' } = {}) {
  await build({
    configFile: false,
    root: here,
    logLevel,
    publicDir: false,
    plugins: [minifyChunks()],
    // ONNX Runtime's build that loads its web-assembly glue from wasmPaths
    // instead of carrying it (library mode would inline the .wasm as text).
    resolve: { alias: { 'onnxruntime-web/webgpu': path.join(ortDist(), 'ort.webgpu.min.mjs') } },
    build: {
      target: 'es2022',
      outDir,
      emptyOutDir: false,
      sourcemap: false,
      assetsInlineLimit: 0,
      lib: { entry: path.join(here, 'worker', 'asr-worker.js'), formats: ['es'], fileName: () => 'asr-worker.js' },
      rollupOptions: { output: { inlineDynamicImports: true } },
    },
  });
  fs.mkdirSync(path.join(outDir, 'ort'), { recursive: true });
  for (const f of ORT_FILES) fs.copyFileSync(path.join(ortDist(), f), path.join(outDir, 'ort', f));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  await buildWorker(path.resolve(process.argv[2]));
}
