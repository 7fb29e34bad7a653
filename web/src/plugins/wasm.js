// The GPU renderer as plug-ins reach it (IPluginCoreAPI.wasm). The renderer
// module (src/renderer/index.js) is loaded on first use; the plug-ins and the
// editor share its one renderer, which queues their work. A build without the
// module, or a page without WebGPU, answers with a clear rejection.

const modules = import.meta.glob('../renderer/index.js');
const loadModule = modules['../renderer/index.js'];

export const RENDERER_MISSING = 'GPU 渲染器不可用：此版本未包含渲染模块';
export const WEBGPU_MISSING = 'GPU 渲染器不可用：当前环境不支持 WebGPU';

export function createWasmAPI() {
  let renderer = null;
  let pending = null;

  async function create() {
    if (!loadModule) throw new Error(RENDERER_MISSING);
    if (typeof navigator === 'undefined' || !navigator.gpu) throw new Error(WEBGPU_MISSING);
    const { sharedRenderer } = await loadModule();
    if (typeof sharedRenderer !== 'function') throw new Error(RENDERER_MISSING);
    renderer = await sharedRenderer();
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
