// Builds the front-end plug-ins together with the page, into the page's
// output folder:
//
//   assets/libs/esm-runtime.js          the Vue runtime every module shares
//   assets/plugins/plugins.json         the catalogue, each entry with its
//                                       package's manifest (`manifest`): the
//                                       page shows a plug-in from it and
//                                       loads the code when it is opened
//   assets/plugins/<package>/index.js   each entry, Vite library mode,
//                                       minified, `vue` left to the page's
//                                       import map, its CSS injected by the
//                                       entry itself
//   assets/plugins/<package>/index.json, icons/
//
// Used as a Vite plugin by vite.config.js so `vite build` produces the whole
// asset tree in one run.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import vue from '@vitejs/plugin-vue';
import cssInjectedByJs from 'vite-plugin-css-injected-by-js';
import { build, transformWithEsbuild } from 'vite';

const pluginsDir = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(import.meta.url);

export const RUNTIME_PATH = 'assets/libs/esm-runtime.js';

function copyTree(from, to) {
  if (fs.existsSync(from)) fs.cpSync(from, to, { recursive: true });
}

/**
 * Minifies each output chunk whole. Vite's library mode keeps the
 * whitespace of ES output (for annotations a later bundler might read);
 * plug-ins are loaded by the page as they are, so nothing reads them.
 */
export function minifyChunks() {
  return {
    name: 'fennlow-minify-chunks',
    async renderChunk(code, chunk) {
      const out = await transformWithEsbuild(code, chunk.fileName, { minify: true, format: 'esm', target: 'es2022', legalComments: 'none' });
      return { code: out.code, map: null };
    },
  };
}

/**
 * Builds the plug-in package in `dir` (index.js, index.json, icons/) into
 * `target`. `bundleVue` puts a private copy of Vue into the entry instead of
 * importing the page's: only the tests want that, to see the host refuse it.
 */
export async function buildPlugin(dir, target, { logLevel = 'warn', bundleVue = false } = {}) {
  await build({
    configFile: false,
    root: dir,
    logLevel,
    publicDir: false,
    plugins: [vue(), cssInjectedByJs(), minifyChunks()],
    resolve: bundleVue ? { alias: { vue: path.dirname(require.resolve('vue/package.json')) } } : {},
    define: {
      'process.env.NODE_ENV': JSON.stringify('production'),
      __VUE_OPTIONS_API__: 'true',
      __VUE_PROD_DEVTOOLS__: 'false',
      __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
    },
    build: {
      target: 'es2022',
      outDir: target,
      emptyOutDir: true,
      sourcemap: false,
      lib: { entry: path.join(dir, 'index.js'), formats: ['es'], fileName: () => 'index.js' },
      rollupOptions: { external: bundleVue ? [] : ['vue'] },
    },
  });
  fs.copyFileSync(path.join(dir, 'index.json'), path.join(target, 'index.json'));
  copyTree(path.join(dir, 'icons'), path.join(target, 'icons'));
  // A package with a build-worker.js builds its background worker beside its entry.
  const workerBuild = path.join(dir, 'build-worker.js');
  if (fs.existsSync(workerBuild)) await (await import(workerBuild)).buildWorker(target, { logLevel });
}

/** The catalogue as served: each entry carries its package's index.json. */
export function withManifests(catalogue) {
  return catalogue.map((entry) => ({
    ...entry,
    manifest: JSON.parse(fs.readFileSync(path.join(pluginsDir, entry.package, 'index.json'), 'utf8')),
  }));
}

// Vite places the import map just before the first module script; it goes
// first in <head>, ahead of anything that could start loading a module.
function importMapFirst(htmlPath) {
  const html = fs.readFileSync(htmlPath, 'utf8');
  const map = html.match(/[ \t]*<script type="importmap">[\s\S]*?<\/script>\r?\n?/);
  if (!map) return;
  const moved = html.replace(map[0], '').replace(/<head>\s*/, (head) => `<head>\n    ${map[0].trim()}\n    `);
  fs.writeFileSync(htmlPath, moved);
}

export default function fennlowPlugins() {
  let outDir = '';
  let logLevel = 'warn';
  return {
    name: 'fennlow-plugins',
    apply: 'build',
    configResolved(config) {
      outDir = path.resolve(config.root, config.build.outDir);
      logLevel = config.logLevel;
    },
    async closeBundle() {
      const catalogue = JSON.parse(fs.readFileSync(path.join(pluginsDir, 'plugins.json'), 'utf8'));
      fs.mkdirSync(path.join(outDir, 'assets', 'libs'), { recursive: true });
      fs.copyFileSync(require.resolve('vue/dist/vue.runtime.esm-browser.prod.js'), path.join(outDir, RUNTIME_PATH));
      for (const { package: pkg } of catalogue) {
        await buildPlugin(path.join(pluginsDir, pkg), path.join(outDir, 'assets', 'plugins', pkg), { logLevel });
      }
      fs.writeFileSync(path.join(outDir, 'assets', 'plugins', 'plugins.json'), JSON.stringify(withManifests(catalogue)));
      importMapFirst(path.join(outDir, 'index.html'));
    },
  };
}
