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
  },
});
