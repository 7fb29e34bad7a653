// The GPU renderer as plug-ins reach it (IPluginCoreAPI.wasm). The renderer's
// WebGPU layer (src/renderer/wgpu_renderer.js, `WgpuRenderer`) is loaded on
// first use and one shared instance is made on an offscreen canvas; a build
// without it, or a page without WebGPU, answers with a clear rejection.

const modules = import.meta.glob(['../renderer/wgpu_renderer.js', '../renderer/index.js']);
const loadModule = modules['../renderer/wgpu_renderer.js'] ?? modules['../renderer/index.js'];

export const RENDERER_MISSING = 'GPU 渲染器不可用：此版本未包含渲染模块';
export const WEBGPU_MISSING = 'GPU 渲染器不可用：当前环境不支持 WebGPU';

const RENDER_SIZE = { width: 1280, height: 720 };

export function createWasmAPI() {
  let renderer = null;
  let pending = null;

  async function create() {
    if (!loadModule) throw new Error(RENDERER_MISSING);
    if (typeof navigator === 'undefined' || !navigator.gpu) throw new Error(WEBGPU_MISSING);
    const { WgpuRenderer } = await loadModule();
    if (typeof WgpuRenderer?.new !== 'function') throw new Error(RENDERER_MISSING);
    const canvas = document.createElement('canvas');
    canvas.width = RENDER_SIZE.width;
    canvas.height = RENDER_SIZE.height;
    renderer = await WgpuRenderer.new(canvas, RENDER_SIZE.width, RENDER_SIZE.height);
    return renderer;
  }

  function getWasmRenderer() {
    if (renderer) return Promise.resolve(renderer);
    if (!pending) {
      pending = create();
      // A failed start may be retried later (for example after a GPU reset).
      pending.catch(() => {
        pending = null;
      });
    }
    return pending;
  }

  return {
    initWasm: async () => {
      await getWasmRenderer();
    },
    isWasmInited: () => renderer !== null,
    getWasmRenderer,
  };
}
