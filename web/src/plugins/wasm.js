// The GPU renderer as plug-ins reach it (IPluginCoreAPI.wasm). The renderer
// module lives in src/renderer/ and is loaded on first use; a build without
// it, or a page without WebGPU, answers every request with a clear rejection.
//
// The module is expected to export an initialiser (`init` or the default
// export) and `WgpuRenderer` with an asynchronous `new(canvas, width, height)`;
// a module that exports `getRenderer()` hands out its own shared instance.

const modules = import.meta.glob('../renderer/index.js');
const loadModule = modules['../renderer/index.js'];

export const RENDERER_MISSING = 'GPU 渲染器不可用：此版本未包含渲染模块';
export const WEBGPU_MISSING = 'GPU 渲染器不可用：当前环境不支持 WebGPU';

const RENDER_SIZE = { width: 1280, height: 720 };

export function createWasmAPI() {
  let module = null;
  let initPromise = null;
  let rendererPromise = null;

  function initWasm() {
    if (!initPromise) {
      initPromise = (async () => {
        if (!loadModule) throw new Error(RENDERER_MISSING);
        if (typeof navigator === 'undefined' || !navigator.gpu) throw new Error(WEBGPU_MISSING);
        const mod = await loadModule();
        const init = typeof mod.init === 'function' ? mod.init : mod.default;
        if (typeof init === 'function') await init();
        module = mod;
      })();
      // A failed start may be retried later (for example after a GPU reset).
      initPromise.catch(() => {
        initPromise = null;
      });
    }
    return initPromise;
  }

  async function createRenderer() {
    await initWasm();
    if (typeof module.getRenderer === 'function') return module.getRenderer();
    const Renderer = module.WgpuRenderer;
    const make = Renderer?.new ?? Renderer?.create;
    if (typeof make !== 'function') throw new Error(RENDERER_MISSING);
    const canvas = document.createElement('canvas');
    canvas.width = RENDER_SIZE.width;
    canvas.height = RENDER_SIZE.height;
    return make.call(Renderer, canvas, RENDER_SIZE.width, RENDER_SIZE.height);
  }

  return {
    initWasm,
    isWasmInited: () => module !== null,
    getWasmRenderer() {
      if (!rendererPromise) {
        rendererPromise = createRenderer();
        rendererPromise.catch(() => {
          rendererPromise = null;
        });
      }
      return rendererPromise;
    },
  };
}
