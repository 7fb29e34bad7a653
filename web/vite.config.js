import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import fennlowPlugins from './plugins/build.js';

// The output is embedded into the host executable (src/ipc); CMake passes
// --outDir so each build tree has its own copy.
//
// `vue` stays a bare import in the output: the import map at the top of
// index.html resolves it to assets/libs/esm-runtime.js, the one Vue runtime
// that the page and every plug-in share (plugins/build.js copies it there).
export default defineConfig({
  plugins: [vue(), fennlowPlugins()],
  base: '/',
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    sourcemap: false,
    rollupOptions: {
      // Hex hashes ("index-3f9a0c1d.js") cannot be mistaken for a word in a
      // file name; the host serves only such names as immutable
      // (src/ipc/cache_policy.cpp).
      output: { hashCharacters: 'hex' },
      external: ['vue'],
      onwarn(warning, warn) {
        // Compiled templates import helpers they may not use; harmless for an external.
        if (warning.code === 'UNUSED_EXTERNAL_IMPORT' && warning.exporter === 'vue') return;
        warn(warning);
      },
    },
  },
});
