// The renderer as the page uses it: one WgpuRenderer whose work is queued
// instead of refused. WgpuRenderer itself refuses a compile, a registration
// or a new canvas while it is busy and skips a render or an element upload
// that overlaps another; here every such call waits its turn in one queue,
// so no caller retries or keeps flags of its own.
//
// renderSceneTo keeps only the latest scene per target: a scene sent while
// an earlier one for the same target still waits replaces it, and both
// callers get the answer of the frame that is drawn. The other calls (texture
// writes, resizing, reading the registry) do not wait.
export class QueuedRenderer {
  #renderer;
  #tail = Promise.resolve();
  #waitingScenes = new Map(); // target id -> {sceneJson, done}

  constructor(renderer) {
    this.#renderer = renderer;
  }

  /** The WgpuRenderer underneath (benchmarks, pixel read-back). */
  get renderer() {
    return this.#renderer;
  }

  get device() {
    return this.#renderer.device;
  }

  #enqueue(job) {
    const run = this.#tail.then(job);
    this.#tail = run.catch(() => {});
    return run;
  }

  // --- queued -----------------------------------------------------------------

  registerCanvas(id, canvas, width, height, options = {}) {
    return this.#enqueue(() => this.#renderer.registerCanvas(id, canvas, width, height, options));
  }

  compileCustomShader(source) {
    return this.#enqueue(() => this.#renderer.compileCustomShader(source));
  }

  registerTransition(id, key, name, desc, shaderSrc) {
    return this.#enqueue(() => this.#renderer.registerTransition(id, key, name, desc, shaderSrc));
  }

  updateClipTextureFromElement(id, element, width, height, currentTime, sourceRect) {
    return this.#enqueue(() => this.#renderer.updateClipTextureFromElement(id, element, width, height, currentTime, sourceRect));
  }

  renderSceneTo(sceneJson, targetId) {
    const key = String(targetId);
    const waiting = this.#waitingScenes.get(key);
    if (waiting) {
      waiting.sceneJson = sceneJson;
      return waiting.done;
    }
    const entry = { sceneJson, done: null };
    entry.done = this.#enqueue(() => {
      this.#waitingScenes.delete(key);
      return this.#renderer.renderSceneTo(entry.sceneJson, key);
    });
    this.#waitingScenes.set(key, entry);
    return entry.done;
  }

  renderScene(sceneJson) {
    return this.#enqueue(() => this.#renderer.renderScene(sceneJson));
  }

  readPixels(targetId) {
    return this.#enqueue(() => this.#renderer.readPixels(targetId));
  }

  // --- immediate ----------------------------------------------------------------

  unregisterCanvas(id) {
    return this.#renderer.unregisterCanvas(id);
  }

  resizeCanvas(id, width, height) {
    return this.#renderer.resizeCanvas(id, width, height);
  }

  resize(width, height) {
    return this.#renderer.resize(width, height);
  }

  updateClipTexture(id, rgba, width, height, currentTime) {
    return this.#renderer.updateClipTexture(id, rgba, width, height, currentTime);
  }

  removeClipTexture(id) {
    return this.#renderer.removeClipTexture(id);
  }

  clearTextures() {
    return this.#renderer.clearTextures();
  }

  textureInfo(id) {
    return this.#renderer.textureInfo(id);
  }

  getTransitionTypes() {
    return this.#renderer.getTransitionTypes();
  }

  logTransitionInfo() {
    return this.#renderer.logTransitionInfo();
  }

  planScene(sceneJson, width, height) {
    return this.#renderer.planScene(sceneJson, width, height);
  }
}
