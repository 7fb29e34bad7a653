import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';

// The output is embedded into the host executable (src/ipc); CMake passes
// --outDir so each build tree has its own copy.
export default defineConfig({
  plugins: [vue()],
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
    },
  },
});
