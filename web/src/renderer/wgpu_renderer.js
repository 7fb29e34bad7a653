// WgpuRenderer: the page's GPU compositor. The web assembly core
// (src/render, served as /wasm/fennlow_render.js) parses scenes, keeps the
// transition registry and texture bookkeeping and plans every frame with
// its packed uniforms; this layer owns the WebGPU device, textures,
// pipelines and passes and encodes what the plan says.
//
// Failures are thrown (or rejected) as Error objects whose message is the
// renderer's text, e.g. "未找到 ID 为 x 的目标 Surface".
//
// Presentation per target: 'webgpu' draws into a WebGPU canvas context;
// 'readback' renders into a texture of its own, copies it back and puts it on
// the canvas with a 2D context (or keeps it only for readPixels when the
// canvas is null). A canvas whose WebGPU context cannot be had falls back to
// read-back.

const WASM_LOADER = 'wasm/fennlow_render.js';
const MAIN_TARGET = '__main__';
const INTERMEDIATE_FORMAT = 'rgba8unorm';
const UNIFORM_STRIDE = 256;
const TRANSITION_UNIFORM_SIZE = 208;
const BLUR_UNIFORM_SIZE = 16;

const TEXT = {
  deviceFailed: '请求设备失败: ',
  busyCanvas: 'WgpuRenderer 正在忙碌，无法执行 registerCanvas',
  busyTransition: 'WgpuRenderer 忙碌中，无法注册转场',
  busyCompile: 'WgpuRenderer 忙碌中，无法编译 Shader',
  elementReentry: 'WgpuRenderer: 检测到重入调用 updateClipTextureFromElement，已自动跳过',
  renderReentry: 'WgpuRenderer: 检测到渲染重入 (renderScene)，已自动跳过本次渲染',
  noTarget: (id) => `未找到 ID 为 ${id} 的目标 Surface`,
  noSurface: '获取 Surface 失败',
  compileError: 'Shader 编译错误',
  compiled: 'Shader compiled successfully.',
};

// The unit square as two triangles (0-1-2, 0-2-3), texture coordinates equal
// to the positions; the blit quad covers clip space with (0,0) top-left.
const LAYER_QUAD = new Float32Array([0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0]);
const BLIT_QUAD = new Float32Array([-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0]);
const QUAD_INDICES = new Uint16Array([0, 1, 2, 0, 2, 3]);
const VERTEX_LAYOUT = [{
  arrayStride: 16,
  attributes: [
    { shaderLocation: 0, offset: 0, format: 'float32x2' },
    { shaderLocation: 1, offset: 8, format: 'float32x2' },
  ],
}];
// Straight-alpha "over": colour = src × srcα + dst × (1 − srcα),
// alpha = srcα + dstα × (1 − srcα).
const ALPHA_BLEND = {
  color: { srcFactor: 'src-alpha', dstFactor: 'one-minus-src-alpha', operation: 'add' },
  alpha: { srcFactor: 'one', dstFactor: 'one-minus-src-alpha', operation: 'add' },
};

const coreModules = new Map();

function loadCoreModule(url) {
  if (!coreModules.has(url)) {
    const loading = import(/* @vite-ignore */ url).then((m) => m.default());
    loading.catch(() => coreModules.delete(url));
    coreModules.set(url, loading);
  }
  return coreModules.get(url);
}

function reason(e) {
  return e?.message ?? String(e);
}

function checkSize(width, height, limit, what) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 ||
      width > limit || height > limit) {
    throw new Error(`${what}尺寸无效: ${width}x${height}（1 到 ${limit}）`);
  }
}

function bytesOf(rgba) {
  if (rgba instanceof Uint8Array || rgba instanceof Uint8ClampedArray) return rgba;
  if (rgba instanceof ArrayBuffer) return new Uint8Array(rgba);
  if (ArrayBuffer.isView(rgba)) return new Uint8Array(rgba.buffer, rgba.byteOffset, rgba.byteLength);
  if (Array.isArray(rgba)) return Uint8Array.from(rgba);
  throw new Error('纹理数据必须是字节数组 (Uint8Array、ArrayBuffer 或数组)');
}

function elementSize(el) {
  if (typeof HTMLVideoElement !== 'undefined' && el instanceof HTMLVideoElement) {
    return [el.videoWidth, el.videoHeight];
  }
  if (typeof HTMLImageElement !== 'undefined' && el instanceof HTMLImageElement) {
    return [el.naturalWidth, el.naturalHeight];
  }
  if (typeof VideoFrame !== 'undefined' && el instanceof VideoFrame) {
    return [el.displayWidth, el.displayHeight];
  }
  return [el.width, el.height];
}

const constructing = Symbol('WgpuRenderer');

export class WgpuRenderer {
  #device;
  #core;
  #shaders;
  #busy = false;          // a compile or registration is running
  #rendering = false;     // a render is running
  #uploadingElement = false;
  #targets = new Map();
  #textures = new Map();  // id -> { texture, view, width, height }
  #layerBindGroups = new Map();
  #intermediates = null;  // [{ texture, view }, { texture, view }] with width/height
  #blurBindGroups = [null, null];
  #blitBindGroups = [null, null];
  #uniformBuffer = null;
  #globalBindGroup = null;
  #sampler;
  #layerQuad;
  #blitQuad;
  #indices;
  #globalLayout;
  #layerLayout;
  #blurLayout;
  #blitLayout;
  #transitionLayout;
  #compositePipeline;
  #blurPipeline;
  #blitPipelines = new Map();
  #transitionPipelines = new Map();
  #customPipeline = null;
  #lastSkipped = '';

  /**
   * Creates the renderer on the main canvas.
   * options: { presentation: 'webgpu' | 'readback', wasmUrl, gpu }
   */
  static async new(canvas, width, height, options = {}) {
    const gpu = options.gpu !== undefined ? options.gpu : globalThis.navigator?.gpu;
    if (!gpu) throw new Error(TEXT.deviceFailed + '此环境不支持 WebGPU');
    let device;
    try {
      const adapter = await gpu.requestAdapter();
      if (!adapter) throw new Error('没有可用的 GPU 适配器');
      device = await adapter.requestDevice({ label: 'Fennlow Renderer Device' });
    } catch (e) {
      throw new Error(TEXT.deviceFailed + reason(e));
    }
    const url = options.wasmUrl ?? new URL(WASM_LOADER, globalThis.document?.baseURI ?? import.meta.url).href;
    let module;
    try {
      module = await loadCoreModule(url);
    } catch (e) {
      device.destroy();
      throw new Error('渲染核心加载失败: ' + reason(e));
    }
    const renderer = new WgpuRenderer(constructing, device, module);
    renderer.#addTarget(MAIN_TARGET, canvas, width, height, options.presentation);
    return renderer;
  }

  constructor(token, device, module) {
    if (token !== constructing) throw new Error('请使用 WgpuRenderer.new(canvas, width, height) 创建');
    this.#device = device;
    this.#core = new module.RenderCore();
    this.#shaders = {
      composite: module.compositeShader(),
      blur: module.blurShader(),
      blit: module.blitShader(),
    };
    device.lost.then((info) => {
      if (info.reason !== 'destroyed') console.error(`WgpuRenderer: GPU 设备丢失: ${info.message}`);
    });
    this.#buildFixedPipelines();
  }

  /** The GPU device (for benchmarks and tools drawing beside the renderer). */
  get device() {
    return this.#device;
  }

  // --- targets ---------------------------------------------------------------

  registerCanvas(id, canvas, width, height, options = {}) {
    if (this.#busy || this.#rendering) throw new Error(TEXT.busyCanvas);
    this.#addTarget(String(id), canvas, width, height, options.presentation);
  }

  unregisterCanvas(id) {
    const target = this.#targets.get(String(id));
    if (!target) return;
    this.#releaseTarget(target);
    this.#targets.delete(target.id);
  }

  resizeCanvas(id, width, height) {
    const target = this.#targets.get(String(id));
    if (!target) throw new Error(TEXT.noTarget(id));
    checkSize(width, height, this.#device.limits.maxTextureDimension2D, '画布');
    target.width = width;
    target.height = height;
    this.#configureTarget(target);
  }

  resize(width, height) {
    this.resizeCanvas(MAIN_TARGET, width, height);
  }

  #addTarget(id, canvas, width, height, presentation = 'webgpu') {
    checkSize(width, height, this.#device.limits.maxTextureDimension2D, '画布');
    const old = this.#targets.get(id);
    if (old) this.#releaseTarget(old);
    const target = { id, canvas: canvas ?? null, width, height, mode: 'readback', context: null,
                     ctx2d: null, texture: null, format: INTERMEDIATE_FORMAT, readback: null };
    if (presentation === 'webgpu' && canvas) {
      const context = canvas.getContext('webgpu');
      if (context) {
        target.mode = 'webgpu';
        target.context = context;
        target.format = navigator.gpu.getPreferredCanvasFormat();
      }
    }
    if (target.mode === 'readback' && canvas) target.ctx2d = canvas.getContext('2d');
    this.#configureTarget(target);
    this.#targets.set(id, target);
  }

  #configureTarget(target) {
    if (target.canvas) {
      target.canvas.width = target.width;
      target.canvas.height = target.height;
    }
    if (target.mode === 'webgpu') {
      target.context.configure({ device: this.#device, format: target.format, alphaMode: 'premultiplied' });
      return;
    }
    target.texture?.destroy();
    target.texture = this.#device.createTexture({
      label: `Readback Target-${target.id}`,
      size: [target.width, target.height],
      format: INTERMEDIATE_FORMAT,
      usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.COPY_SRC,
    });
    target.readback?.destroy();
    target.readback = null;
  }

  #releaseTarget(target) {
    if (target.mode === 'webgpu') target.context.unconfigure();
    target.texture?.destroy();
    target.readback?.destroy();
  }

  // --- textures --------------------------------------------------------------

  updateClipTexture(id, rgba, width, height, currentTime) {
    const bytes = bytesOf(rgba);
    const error = this.#core.checkUpload(String(id), bytes.byteLength, width, height, currentTime);
    if (error) throw new Error(error);
    const entry = this.#textureFor(String(id), width, height);
    this.#device.queue.writeTexture({ texture: entry.texture }, bytes,
      { bytesPerRow: width * 4, rowsPerImage: height }, [width, height]);
    this.#core.recordUpload(String(id), width, height, currentTime);
  }

  // `sourceRect` [x, y, w, h], optional: the part of the element to copy (a crop).
  async updateClipTextureFromElement(id, element, width, height, currentTime, sourceRect) {
    if (this.#uploadingElement) {
      console.warn(TEXT.elementReentry);
      return false;
    }
    this.#uploadingElement = true;
    let bitmap = null;
    try {
      const error = this.#core.checkUpload(String(id), -1, width, height, currentTime);
      if (error) throw new Error(error);
      let source = element;
      const [w, h] = elementSize(element);
      if (sourceRect) {
        const [sx, sy, sw, sh] = sourceRect;
        bitmap = await createImageBitmap(element, sx, sy, sw, sh, { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
        source = bitmap;
      } else if (w !== width || h !== height) {
        bitmap = await createImageBitmap(element, { resizeWidth: width, resizeHeight: height, resizeQuality: 'high' });
        source = bitmap;
      }
      const entry = this.#textureFor(String(id), width, height);
      this.#device.queue.copyExternalImageToTexture({ source, flipY: false },
        { texture: entry.texture, premultipliedAlpha: false }, [width, height]);
      this.#core.recordUpload(String(id), width, height, currentTime);
      return true;
    } finally {
      bitmap?.close();
      this.#uploadingElement = false;
    }
  }

  removeClipTexture(id) {
    const entry = this.#textures.get(String(id));
    if (entry) {
      entry.texture.destroy();
      this.#textures.delete(String(id));
      this.#layerBindGroups.clear();
    }
    this.#core.removeTexture(String(id));
  }

  clearTextures() {
    for (const entry of this.#textures.values()) entry.texture.destroy();
    this.#textures.clear();
    this.#layerBindGroups.clear();
    this.#core.clearTextures();
  }

  /** {width, height, last_use} of an uploaded texture, or null. */
  textureInfo(id) {
    return JSON.parse(this.#core.textureInfo(String(id)));
  }

  #textureFor(id, width, height) {
    checkSize(width, height, this.#device.limits.maxTextureDimension2D, '纹理');
    const existing = this.#textures.get(id);
    if (existing && existing.width === width && existing.height === height) return existing;
    existing?.texture.destroy();
    const texture = this.#device.createTexture({
      label: 'Texture-' + id,
      size: [width, height],
      format: 'rgba8unorm',
      usage: GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_DST | GPUTextureUsage.RENDER_ATTACHMENT,
    });
    const entry = { texture, view: texture.createView(), width, height };
    this.#textures.set(id, entry);
    this.#layerBindGroups.clear();
    return entry;
  }

  // --- transitions -----------------------------------------------------------

  async compileCustomShader(source) {
    if (this.#busy) throw new Error(TEXT.busyCompile);
    this.#busy = true;
    try {
      this.#customPipeline = await this.#buildTransitionPipeline(
        String(source), 'Custom JIT Shader', 'Custom JIT Pipeline');
      this.#core.setCustomReady();
      return TEXT.compiled;
    } finally {
      this.#busy = false;
    }
  }

  async registerTransition(id, key, name, desc, shaderSrc) {
    if (this.#busy) throw new Error(TEXT.busyTransition);
    this.#busy = true;
    try {
      id = String(id);
      const pipeline = await this.#buildTransitionPipeline(
        String(shaderSrc), 'Transition Shader: ' + id, 'Transition Pipeline: ' + id);
      this.#transitionPipelines.set(id, pipeline);
      this.#core.registerTransition(id, String(key), String(name), String(desc), String(shaderSrc));
    } finally {
      this.#busy = false;
    }
  }

  getTransitionTypes() {
    return JSON.parse(this.#core.transitionTypes());
  }

  logTransitionInfo() {
    const text = this.#core.transitionInfo();
    console.log(text);
    return text;
  }

  // Compiles a user's transition, checking the compiler's messages and the
  // pipeline's validation, so a broken source is rejected with its lines and
  // never reaches a command buffer.
  async #buildTransitionPipeline(userSource, moduleLabel, pipelineLabel) {
    const device = this.#device;
    const code = this.#core.compiledSource(userSource);
    device.pushErrorScope('validation');
    const module = device.createShaderModule({ label: moduleLabel, code });
    const info = await module.getCompilationInfo();
    const moduleError = await device.popErrorScope();
    const errors = info.messages.filter((m) => m.type === 'error');
    if (errors.length) {
      throw new Error(this.#core.compileErrorText(JSON.stringify(
        errors.map((m) => ({ type: m.type, message: m.message, lineNum: m.lineNum })))));
    }
    if (moduleError) throw new Error(`${TEXT.compileError}\n${moduleError.message}`);
    device.pushErrorScope('validation');
    let pipeline;
    try {
      pipeline = await device.createRenderPipelineAsync(this.#transitionDescriptor(module, pipelineLabel));
    } catch (e) {
      await device.popErrorScope();
      throw new Error(`${TEXT.compileError}\n${reason(e)}`);
    }
    const pipelineError = await device.popErrorScope();
    if (pipelineError) throw new Error(`${TEXT.compileError}\n${pipelineError.message}`);
    return pipeline;
  }

  #transitionDescriptor(module, label) {
    return {
      label,
      layout: this.#transitionLayout,
      vertex: { module, entryPoint: 'vs_main', buffers: VERTEX_LAYOUT },
      fragment: { module, entryPoint: 'fs_main', targets: [{ format: INTERMEDIATE_FORMAT, blend: ALPHA_BLEND }] },
      primitive: { topology: 'triangle-list' },
    };
  }

  // Built-ins (and entries whose pipeline is not there) compile on first use.
  #transitionPipeline(id) {
    let pipeline = this.#transitionPipelines.get(id);
    if (!pipeline) {
      const module = this.#device.createShaderModule({ label: 'Transition Shader: ' + id, code: this.#core.entrySource(id) });
      pipeline = this.#device.createRenderPipeline(this.#transitionDescriptor(module, 'Transition Pipeline: ' + id));
      this.#transitionPipelines.set(id, pipeline);
      this.#core.markCompiled(id);
    }
    return pipeline;
  }

  // --- rendering -------------------------------------------------------------

  renderScene(sceneJson) {
    return this.renderSceneTo(sceneJson, MAIN_TARGET);
  }

  /**
   * Renders a scene to a registered target. Resolves with {skipped} (layers
   * not drawn and why) once the frame is submitted (and, for read-back
   * targets with a canvas, shown); resolves with null when skipped because
   * another render is still running.
   */
  async renderSceneTo(sceneJson, targetId) {
    if (this.#rendering) {
      console.warn(TEXT.renderReentry);
      return null;
    }
    this.#rendering = true;
    try {
      return await this.#render(sceneJson, String(targetId));
    } finally {
      this.#rendering = false;
    }
  }

  /** The core's plan for a scene on a w × h target (diagnostics and benchmarks). */
  planScene(sceneJson, width, height) {
    const text = typeof sceneJson === 'string' ? sceneJson : JSON.stringify(sceneJson);
    const plan = JSON.parse(this.#core.plan(text, width, height));
    if (plan.error) throw new Error(plan.error);
    return plan;
  }

  async #render(sceneJson, targetId) {
    const target = this.#targets.get(targetId);
    const plan = this.planScene(sceneJson, target?.width ?? 1, target?.height ?? 1);
    if (!target) throw new Error(TEXT.noTarget(targetId));
    const device = this.#device;

    let surfaceView;
    try {
      surfaceView = target.mode === 'webgpu'
        ? target.context.getCurrentTexture().createView()
        : target.texture.createView();
    } catch {
      throw new Error(TEXT.noSurface);
    }
    this.#ensureIntermediates(target.width, target.height);
    const uniforms = this.#core.uniforms();
    this.#ensureUniformCapacity(uniforms.byteLength);
    device.queue.writeBuffer(this.#uniformBuffer, 0, uniforms);

    const encoder = device.createCommandEncoder({ label: 'Render Scene Encoder' });
    const [first] = this.#intermediates;
    encoder.beginRenderPass({
      label: 'Initial Clear Pass',
      colorAttachments: [{ view: first.view, loadOp: 'clear', storeOp: 'store', clearValue: [0, 0, 0, 0] }],
    }).end();

    for (const draw of plan.draws) {
      const transition = draw.kind === 'transition';
      const pipeline = !transition ? this.#compositePipeline
        : draw.pipeline === 'custom' ? this.#customPipeline
          : this.#transitionPipeline(draw.pipeline);
      const pass = encoder.beginRenderPass({
        label: transition ? 'Transition Render Pass' : 'Composition Pass',
        colorAttachments: [{ view: first.view, loadOp: 'load', storeOp: 'store' }],
      });
      pass.setPipeline(pipeline);
      pass.setBindGroup(0, this.#globalBindGroup);
      pass.setBindGroup(1, this.#layerBindGroup(draw.a, draw.b), [draw.uniform]);
      this.#drawQuad(pass, this.#layerQuad);
      pass.end();
    }

    for (const blur of plan.blurs) {
      const pass = encoder.beginRenderPass({
        label: 'Blur Pass',
        colorAttachments: [{ view: this.#intermediates[blur.target].view, loadOp: 'clear', storeOp: 'store',
                             clearValue: [0, 0, 0, 0] }],
      });
      pass.setPipeline(this.#blurPipeline);
      pass.setBindGroup(0, this.#blurBindGroup(blur.source), [blur.uniform]);
      this.#drawQuad(pass, this.#blitQuad);
      pass.end();
    }

    const blit = encoder.beginRenderPass({
      label: 'Blit Render Pass',
      colorAttachments: [{ view: surfaceView, loadOp: 'clear', storeOp: 'store', clearValue: [0, 0, 0, 0] }],
    });
    blit.setPipeline(this.#blitPipeline(target));
    blit.setBindGroup(0, this.#blitBindGroup(plan.output));
    this.#drawQuad(blit, this.#blitQuad);
    blit.end();
    device.queue.submit([encoder.finish()]);

    this.#reportSkipped(plan.skipped);
    if (target.mode === 'readback' && target.ctx2d) await this.#present(target);
    return { skipped: plan.skipped };
  }

  #drawQuad(pass, quad) {
    pass.setVertexBuffer(0, quad);
    pass.setIndexBuffer(this.#indices, 'uint16');
    pass.drawIndexed(6);
  }

  #reportSkipped(skipped) {
    // Once per change, not once per frame.
    const text = skipped.map((s) => `图层 ${s.layer}: ${s.reason}`).join('\n');
    if (text && text !== this.#lastSkipped) console.warn(`WgpuRenderer: 跳过图层\n${text}`);
    this.#lastSkipped = text;
  }

  // --- read-back ---------------------------------------------------------------

  /** The last frame of a read-back target as straight-alpha RGBA rows, top to bottom. */
  async readPixels(targetId = MAIN_TARGET) {
    const target = this.#targets.get(String(targetId));
    if (!target) throw new Error(TEXT.noTarget(targetId));
    if (target.mode !== 'readback') throw new Error('readPixels 只适用于回读呈现的目标');
    const buffer = this.#device.createBuffer({
      label: 'Readback Buffer', size: this.#rowPitch(target.width) * target.height,
      usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ,
    });
    try {
      return { width: target.width, height: target.height, data: await this.#copyBack(target, buffer) };
    } finally {
      buffer.destroy();
    }
  }

  #rowPitch(width) {
    return Math.ceil((width * 4) / 256) * 256;
  }

  async #copyBack(target, buffer) {
    const pitch = this.#rowPitch(target.width);
    const encoder = this.#device.createCommandEncoder({ label: 'Readback Encoder' });
    encoder.copyTextureToBuffer({ texture: target.texture }, { buffer, bytesPerRow: pitch },
      [target.width, target.height]);
    this.#device.queue.submit([encoder.finish()]);
    await buffer.mapAsync(GPUMapMode.READ);
    const mapped = new Uint8Array(buffer.getMappedRange());
    const row = target.width * 4;
    const out = new Uint8ClampedArray(row * target.height);
    for (let y = 0; y < target.height; y++) out.set(mapped.subarray(y * pitch, y * pitch + row), y * row);
    buffer.unmap();
    return out;
  }

  async #present(target) {
    const size = this.#rowPitch(target.width) * target.height;
    if (!target.readback || target.readback.size !== size) {
      target.readback?.destroy();
      target.readback = this.#device.createBuffer({
        label: `Present Buffer-${target.id}`, size, usage: GPUBufferUsage.COPY_DST | GPUBufferUsage.MAP_READ,
      });
    }
    const pixels = await this.#copyBack(target, target.readback);
    target.ctx2d.putImageData(new ImageData(pixels, target.width, target.height), 0, 0);
  }

  // --- fixed resources -------------------------------------------------------

  #buildFixedPipelines() {
    const device = this.#device;
    const VF = GPUShaderStage.VERTEX | GPUShaderStage.FRAGMENT;
    const buffer = (size) => device.createBuffer({ size, usage: GPUBufferUsage.VERTEX | GPUBufferUsage.INDEX | GPUBufferUsage.COPY_DST });
    this.#layerQuad = buffer(LAYER_QUAD.byteLength);
    device.queue.writeBuffer(this.#layerQuad, 0, LAYER_QUAD);
    this.#blitQuad = buffer(BLIT_QUAD.byteLength);
    device.queue.writeBuffer(this.#blitQuad, 0, BLIT_QUAD);
    this.#indices = buffer(16);
    device.queue.writeBuffer(this.#indices, 0, new Uint16Array([...QUAD_INDICES, 0, 0]));
    this.#sampler = device.createSampler({
      label: 'Linear Clamp Sampler', magFilter: 'linear', minFilter: 'linear',
      addressModeU: 'clamp-to-edge', addressModeV: 'clamp-to-edge',
    });

    this.#globalLayout = device.createBindGroupLayout({
      label: 'Global Bind Group Layout',
      entries: [{ binding: 0, visibility: VF, buffer: { type: 'uniform' } }],
    });
    this.#layerLayout = device.createBindGroupLayout({
      label: 'Transition Bind Group Layout',
      entries: [
        { binding: 0, visibility: VF, texture: { sampleType: 'float' } },
        { binding: 1, visibility: VF, sampler: { type: 'filtering' } },
        { binding: 2, visibility: VF, texture: { sampleType: 'float' } },
        { binding: 3, visibility: VF, buffer: { type: 'uniform', hasDynamicOffset: true } },
      ],
    });
    this.#transitionLayout = device.createPipelineLayout({
      label: 'Custom Transition Pipeline Layout',
      bindGroupLayouts: [this.#globalLayout, this.#layerLayout],
    });
    const composite = device.createShaderModule({ label: 'Composition Shader', code: this.#shaders.composite });
    this.#compositePipeline = device.createRenderPipeline({
      label: 'Composition Pipeline',
      layout: this.#transitionLayout,
      vertex: { module: composite, entryPoint: 'vs_main', buffers: VERTEX_LAYOUT },
      fragment: { module: composite, entryPoint: 'fs_main', targets: [{ format: INTERMEDIATE_FORMAT, blend: ALPHA_BLEND }] },
    });

    this.#blurLayout = device.createBindGroupLayout({
      label: 'Blur Bind Group Layout',
      entries: [
        { binding: 0, visibility: GPUShaderStage.FRAGMENT, texture: { sampleType: 'float' } },
        { binding: 1, visibility: GPUShaderStage.FRAGMENT, sampler: { type: 'filtering' } },
        { binding: 2, visibility: GPUShaderStage.FRAGMENT, buffer: { type: 'uniform', hasDynamicOffset: true } },
      ],
    });
    const blur = device.createShaderModule({ label: 'Blur Shader', code: this.#shaders.blur });
    this.#blurPipeline = device.createRenderPipeline({
      label: 'Blur Pipeline',
      layout: device.createPipelineLayout({ label: 'Blur Pipeline Layout', bindGroupLayouts: [this.#blurLayout] }),
      vertex: { module: blur, entryPoint: 'vs_main', buffers: VERTEX_LAYOUT },
      fragment: { module: blur, entryPoint: 'fs_main', targets: [{ format: INTERMEDIATE_FORMAT }] },
    });

    this.#blitLayout = device.createBindGroupLayout({
      label: 'Blit Bind Group Layout',
      entries: [
        { binding: 0, visibility: GPUShaderStage.FRAGMENT, texture: { sampleType: 'float' } },
        { binding: 1, visibility: GPUShaderStage.FRAGMENT, sampler: { type: 'filtering' } },
      ],
    });
    this.#ensureUniformCapacity(UNIFORM_STRIDE * 16);
  }

  #blitPipeline(target) {
    const unpremultiply = target.mode === 'readback';
    const key = `${target.format}:${unpremultiply}`;
    let pipeline = this.#blitPipelines.get(key);
    if (!pipeline) {
      const module = this.#device.createShaderModule({ label: 'Blit Shader', code: this.#shaders.blit });
      pipeline = this.#device.createRenderPipeline({
        label: 'Blit Pipeline',
        layout: this.#device.createPipelineLayout({ label: 'Blit Pipeline Layout', bindGroupLayouts: [this.#blitLayout] }),
        vertex: { module, entryPoint: 'vs_main', buffers: VERTEX_LAYOUT },
        fragment: { module, entryPoint: 'fs_main', targets: [{ format: target.format }],
                    constants: { unpremultiply: unpremultiply ? 1 : 0 } },
      });
      this.#blitPipelines.set(key, pipeline);
    }
    return pipeline;
  }

  #ensureIntermediates(width, height) {
    const current = this.#intermediates;
    if (current && current.width === width && current.height === height) return;
    current?.forEach((t) => t.texture.destroy());
    const make = () => {
      const texture = this.#device.createTexture({
        label: 'Intermediate Texture (Auto-Resize)',
        size: [width, height],
        format: INTERMEDIATE_FORMAT,
        usage: GPUTextureUsage.RENDER_ATTACHMENT | GPUTextureUsage.TEXTURE_BINDING | GPUTextureUsage.COPY_SRC,
      });
      return { texture, view: texture.createView() };
    };
    this.#intermediates = Object.assign([make(), make()], { width, height });
    this.#blurBindGroups = [null, null];
    this.#blitBindGroups = [null, null];
  }

  #ensureUniformCapacity(bytes) {
    if (this.#uniformBuffer && this.#uniformBuffer.size >= bytes) return;
    this.#uniformBuffer?.destroy();
    const size = Math.max(UNIFORM_STRIDE * 16, Math.ceil(bytes / 4096) * 4096);
    this.#uniformBuffer = this.#device.createBuffer({
      label: 'Frame Uniforms', size, usage: GPUBufferUsage.UNIFORM | GPUBufferUsage.COPY_DST,
    });
    this.#globalBindGroup = this.#device.createBindGroup({
      label: 'Global Bind Group', layout: this.#globalLayout,
      entries: [{ binding: 0, resource: { buffer: this.#uniformBuffer, offset: 0, size: 64 } }],
    });
    this.#layerBindGroups.clear();
    this.#blurBindGroups = [null, null];
  }

  #layerBindGroup(a, b) {
    const key = `${a}\u0000${b}`;
    let group = this.#layerBindGroups.get(key);
    if (!group) {
      group = this.#device.createBindGroup({
        label: `Layer Bind Group-${a}`,
        layout: this.#layerLayout,
        entries: [
          { binding: 0, resource: this.#textures.get(a).view },
          { binding: 1, resource: this.#sampler },
          { binding: 2, resource: this.#textures.get(b).view },
          { binding: 3, resource: { buffer: this.#uniformBuffer, offset: 0, size: TRANSITION_UNIFORM_SIZE } },
        ],
      });
      this.#layerBindGroups.set(key, group);
    }
    return group;
  }

  #blurBindGroup(source) {
    this.#blurBindGroups[source] ??= this.#device.createBindGroup({
      label: 'Blur Bind Group',
      layout: this.#blurLayout,
      entries: [
        { binding: 0, resource: this.#intermediates[source].view },
        { binding: 1, resource: this.#sampler },
        { binding: 2, resource: { buffer: this.#uniformBuffer, offset: 0, size: BLUR_UNIFORM_SIZE } },
      ],
    });
    return this.#blurBindGroups[source];
  }

  #blitBindGroup(source) {
    this.#blitBindGroups[source] ??= this.#device.createBindGroup({
      label: 'Blit Bind Group',
      layout: this.#blitLayout,
      entries: [
        { binding: 0, resource: this.#intermediates[source].view },
        { binding: 1, resource: this.#sampler },
      ],
    });
    return this.#blitBindGroups[source];
  }
}
