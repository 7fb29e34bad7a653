// Pixel checks of WgpuRenderer, run inside the page (read-back of a
// 640 × 360 target). Each case throws on a mismatch; pixels.e2e.mjs runs them.
import { WgpuRenderer } from '/renderer/wgpu_renderer.js';

const W = 640;
const H = 360;
const RED = [255, 0, 0, 255];
const BLUE = [0, 0, 255, 255];
const BLACK = [0, 0, 0, 255];
const CLEAR = [0, 0, 0, 0];
const FULL = [W, 0, 0, 0, 0, H, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const CUSTOM = '99';

// The transition editor's template: a left-to-right wipe from A to B.
const WIPE = `@fragment
fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {
    if (in.local_uv.x < transition.progress) {
        return sample_b(in.local_uv);
    }
    return sample_a(in.local_uv);
}`;

let r;

function fill(w, h, pixel) {
  const d = new Uint8Array(w * h * 4);
  for (let i = 0; i < w * h; i++) d.set(pixel(i % w, Math.floor(i / w)), i * 4);
  return d;
}

function box(x, y, w, h) {
  return [w, 0, 0, 0, 0, h, 0, 0, 0, 0, 1, 0, x, y, 0, 1];
}

const plain = (uuid, extra = {}) => ({ uuid, matrix: FULL, opacity: 1, ...extra });
const transition = (id, p, extra = {}) => ({
  uuid: 'A', secondary_uuid: 'B', matrix: FULL, opacity: 1, transition_id: id, transition_progress: p, ...extra,
});

async function frame(layers, filters = []) {
  const result = await r.renderScene(JSON.stringify({ layers, filters, current_time: 1 }));
  const px = await r.readPixels();
  px.result = result;
  return px;
}

function at(px, x, y) {
  const i = (y * px.width + x) * 4;
  return Array.from(px.data.subarray(i, i + 4));
}

function near(a, b, tol) {
  return a.every((v, i) => Math.abs(v - b[i]) <= tol);
}

// expect(x, y) gives the wanted RGBA (or null to skip the pixel).
function check(px, expect, tol = 1) {
  let bad = 0;
  let first = null;
  for (let y = 0; y < px.height; y++) {
    for (let x = 0; x < px.width; x++) {
      const want = expect(x, y);
      if (!want) continue;
      const got = at(px, x, y);
      if (!near(got, want, tol)) {
        bad++;
        first ??= `(${x},${y}) got ${got} want ${want}`;
      }
    }
  }
  if (bad) throw new Error(`${bad} pixels differ, first ${first}`);
}

function assert(cond, what) {
  if (!cond) throw new Error(what);
}

async function rejects(promise, wantPrefix) {
  try {
    await promise;
  } catch (e) {
    assert(e.message.startsWith(wantPrefix), `error ${JSON.stringify(e.message)} does not start with ${JSON.stringify(wantPrefix)}`);
    return e.message;
  }
  throw new Error(`expected a failure starting with ${JSON.stringify(wantPrefix)}`);
}

// Linear-light value of a mix, back in 8-bit sRGB.
const srgb = (linear) => Math.round(255 * Math.pow(linear, 1 / 2.2));

// The blur on the CPU with the renderer's weights, 8-bit rounding after the pass.
function cpuBlur(data, w, h) {
  const out = new Uint8Array(data.length);
  const taps = [[0, 0, 0.2], [-1, 0, 0.125], [1, 0, 0.125], [0, -1, 0.125], [0, 1, 0.125],
                [-1, -1, 0.075], [1, -1, 0.075], [-1, 1, 0.075], [1, 1, 0.075]];
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      for (let c = 0; c < 4; c++) {
        let s = 0;
        for (const [dx, dy, wt] of taps) {
          const sx = Math.min(w - 1, Math.max(0, x + dx));
          const sy = Math.min(h - 1, Math.max(0, y + dy));
          s += data[(sy * w + sx) * 4 + c] * wt;
        }
        out[(y * w + x) * 4 + c] = Math.round(s);
      }
    }
  }
  return out;
}

const DOT = fill(W, H, (x, y) => (x === 100 && y === 100 ? [255, 255, 255, 255] : BLACK));

const cases = {
  async 'template wipe compiled into slot 99 at 0.5: x < 320 is B'() {
    assert(await r.compileCustomShader(WIPE) === 'Shader compiled successfully.', 'compile result');
    check(await frame([transition(CUSTOM, 0.5)]), (x) => (x < 320 ? BLUE : RED));
  },

  async 'blinds at 0.25: the left quarter of each of the 10 strips is B'() {
    check(await frame([transition('1', 0.25)]), (x) => (x % 64 < 16 ? BLUE : RED));
  },

  async 'fade: half-way to black at 0.25, opaque black at 0.5'() {
    check(await frame([transition('3', 0.25)]), () => [srgb(0.5), 0, 0, 255]);
    check(await frame([transition('3', 0.5)]), () => BLACK);
  },

  async 'crossfade at 0.5 is the mix in linear light'() {
    check(await frame([transition('0', 0.5)]), () => [srgb(0.5), 0, srgb(0.5), 255]);
  },

  async 'grid: every 32 x 18 cell is uniformly A or B, both appear at 0.5'() {
    const counts = {};
    for (const p of [0, 0.5, 1]) {
      const px = await frame([transition('2', p)]);
      let a = 0;
      let b = 0;
      for (let cy = 0; cy < 20; cy++) {
        for (let cx = 0; cx < 20; cx++) {
          const first = at(px, cx * 32, cy * 18);
          const isA = near(first, RED, 1);
          assert(isA || near(first, BLUE, 1), `cell ${cx},${cy} is ${first}`);
          for (let y = cy * 18; y < cy * 18 + 18; y++) {
            for (let x = cx * 32; x < cx * 32 + 32; x++) {
              assert(near(at(px, x, y), first, 1), `cell ${cx},${cy} not uniform at ${x},${y}`);
            }
          }
          if (isA) a++; else b++;
        }
      }
      counts[p] = [a, b];
    }
    assert(counts[0][1] === 0 && counts[1][0] === 0, `p=0/1 cells ${JSON.stringify(counts)}`);
    assert(counts[0.5][0] > 100 && counts[0.5][1] > 100, `p=0.5 cells ${counts[0.5]}`);
  },

  async 'a layer with an unknown transition id or a missing texture is not drawn, the others are'() {
    const px = await frame([
      plain('A'),
      transition('nope', 0.5),
      plain('never-uploaded'),
      plain('B', { matrix: box(480, 0, 160, 360) }),
    ]);
    check(px, (x) => (x >= 480 ? BLUE : RED));
    const reasons = px.result.skipped.map((s) => `${s.layer}:${s.reason}`);
    assert(JSON.stringify(reasons) === JSON.stringify(['1:未注册的转场 ID: nope', '2:纹理未上传: never-uploaded']),
      `skipped ${reasons}`);
  },

  async 'blur at intensity 0 leaves the picture unchanged; other filter types are ignored'() {
    const before = await frame([plain('G')]);
    const after = await frame([plain('G')], [{ filter_type: 'blur', intensity: 0 }, { filter_type: 'sepia', intensity: 1 }]);
    check(after, (x, y) => at(before, x, y), 1);
    assert(!near(at(before, 10, 10), at(before, 300, 200), 20), 'the gradient is not flat');
  },

  async 'blur at 0.2 spreads one white pixel by exactly one texel with the weights'() {
    const px = await frame([plain('D')], [{ filter_type: 'blur', intensity: 0.2 }]);
    const v = (n) => [n, n, n, 255];
    check(px, (x, y) => {
      const dx = Math.abs(x - 100);
      const dy = Math.abs(y - 100);
      if (dx > 1 || dy > 1) return BLACK;
      if (dx + dy === 0) return v(51);  // 0.200
      return dx + dy === 1 ? v(32) : v(19);  // 0.125, 0.075
    });
  },

  async 'two blurs blur twice'() {
    const px = await frame([plain('D')], [{ filter_type: 'blur', intensity: 0.2 }, { filter_type: 'blur', intensity: 0.2 }]);
    const want = cpuBlur(cpuBlur(DOT, W, H), W, H);
    check(px, (x, y) => Array.from(want.subarray((y * W + x) * 4, (y * W + x) * 4 + 4)));
    assert(at(px, 102, 100)[0] > 0, 'the second pass reaches two texels');
  },

  async 'a syntax error is reported on the user line and slot 99 keeps the previous shader'() {
    await r.compileCustomShader(WIPE);
    const broken = 'fn transition_logic(in: VertexOutput) -> vec4<f32> {\n    let a = 1.0;\n    let b = ;\n    return sample_a(in.local_uv);\n}';
    const text = await rejects(r.compileCustomShader(broken), 'Shader 编译错误\n[用户第3行] ');
    assert(text.split('\n').length >= 2, text);
    check(await frame([transition(CUSTOM, 0.5)]), (x) => (x < 320 ? BLUE : RED));
  },

  async 'a translucent custom output is not darkened'() {
    await r.compileCustomShader('fn transition_logic(in: VertexOutput) -> vec4<f32> {\n    return sample_a(in.local_uv) * 0.5;\n}');
    // Half-covering red over white: (255, 128, 128); darkened twice it would be (221, 128, 128).
    check(await frame([plain('WHITE'), transition(CUSTOM, 0.5)]), () => [255, 128, 128, 255]);
    await r.compileCustomShader(WIPE);
  },

  async 'registerTransition: a broken source is rejected with its lines and stores nothing; a good one draws'() {
    await rejects(r.registerTransition('broken', 'U-broken', '坏', 'x', 'fn transition_logic(in: VertexOutput) -> vec4<f32> {\n  return undefined_name;\n}'),
      'Shader 编译错误\n[用户第2行] ');
    assert(!r.getTransitionTypes().some((t) => t.id === 'broken'), 'broken entry stored');
    const px = await frame([plain('A'), transition('broken', 0.5), plain('B', { matrix: box(0, 0, 64, 360) })]);
    check(px, (x) => (x < 64 ? BLUE : RED));

    await r.registerTransition('mine', 'U-mine', '全 B', '总是 B',
      '@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n  return sample_b(in.local_uv);\n}');
    const types = r.getTransitionTypes();
    const mine = types.find((t) => t.id === 'mine');
    assert(mine?.is_private === true && mine.key === 'U-mine', JSON.stringify(types));
    assert(types.filter((t) => !t.is_private).map((t) => t.id).sort().join() === '0,1,2,3', JSON.stringify(types));
    assert(!types.some((t) => t.id === CUSTOM), 'slot 99 listed');
    check(await frame([transition('mine', 0.1)]), () => BLUE);
    assert(r.logTransitionInfo().includes('[mine] U-mine - ✅ 已编译'), r.logTransitionInfo());
  },

  async 'bad uploads and scenes are refused with clear errors and draw nothing from garbage'() {
    const throwsText = (fn, prefix) => rejects((async () => fn())(), prefix);
    await throwsText(() => r.updateClipTexture('A', new Uint8Array(10), 640, 360, 0), '纹理数据长度不符: 640x360x4 需要 921600 字节，实际 10 字节');
    await throwsText(() => r.updateClipTexture('A', fill(2, 2, () => BLUE), 2, 2, NaN), 'current_time 必须是有限数字');
    await throwsText(() => r.updateClipTexture('A', 'pixels', 2, 2, 0), '纹理数据必须是字节数组');
    check(await frame([plain('A')]), () => RED);  // A is unchanged
    await rejects(r.renderScene('{"layers": ['), 'JSON 解析失败: ');
    const short = { ...plain('A'), matrix: FULL.slice(0, 15) };
    await rejects(r.renderScene(JSON.stringify({ layers: [short], filters: [] })),
      'JSON 解析失败: layers[0].matrix: 需要 16 个数字的数组，实际 15 个');
    await rejects(r.renderSceneTo('{"layers": []}', 'nowhere'), '未找到 ID 为 nowhere 的目标 Surface');
  },

  async 'busy and re-entry guards'() {
    const compiling = r.compileCustomShader(WIPE);
    await rejects(r.registerTransition('x', 'k', 'n', 'd', WIPE), 'WgpuRenderer 忙碌中，无法注册转场');
    await rejects(r.compileCustomShader(WIPE), 'WgpuRenderer 忙碌中，无法编译 Shader');
    await rejects((async () => r.registerCanvas('c', null, 8, 8, { presentation: 'readback' }))(),
      'WgpuRenderer 正在忙碌，无法执行 registerCanvas');
    await compiling;
    const scene = JSON.stringify({ layers: [plain('A')], filters: [] });
    const first = r.renderScene(scene);
    const second = await r.renderScene(scene);
    assert(second === null, 're-entered render was not skipped');
    assert((await first) !== null, 'first render');
    const upload = r.updateClipTextureFromElement('E', document.createElement('canvas'), 4, 4, 0);
    assert(await r.updateClipTextureFromElement('E', document.createElement('canvas'), 4, 4, 0) === false, 'element re-entry');
    assert(await upload === true, 'element upload');
  },

  async 'read-back presentation puts the frame on a 2D canvas; textures record their last use'() {
    const canvas = document.getElementById('preview');
    r.registerCanvas('preview', canvas, 64, 36, { presentation: 'readback' });
    await r.renderSceneTo(JSON.stringify({
      layers: [{ uuid: 'A', matrix: box(0, 0, 64, 36), opacity: 1 }, { uuid: 'B', matrix: box(32, 0, 32, 36), opacity: 0.5 }],
      filters: [], current_time: 42.5,
    }), 'preview');
    const img = canvas.getContext('2d').getImageData(0, 0, 64, 36);
    check({ width: 64, height: 36, data: img.data }, (x) => (x < 32 ? RED : [128, 0, 128, 255]));
    assert(r.textureInfo('B').last_use === 42.5 && r.textureInfo('D').last_use !== 42.5, 'last use');
    r.unregisterCanvas('preview');
    await rejects(r.renderSceneTo('{"layers": []}', 'preview'), '未找到 ID 为 preview 的目标 Surface');
  },

  async 'new fails with the device text when no GPU is granted'() {
    await rejects(WgpuRenderer.new(null, 8, 8, { gpu: { requestAdapter: async () => null } }),
      '请求设备失败: 没有可用的 GPU 适配器');
    await rejects(WgpuRenderer.new(null, 8, 8, { gpu: null }), '请求设备失败: ');
  },
};

async function setup() {
  r = await WgpuRenderer.new(null, W, H, { presentation: 'readback' });
  r.updateClipTexture('A', fill(16, 9, () => RED), 16, 9, 0);
  r.updateClipTexture('B', fill(16, 9, () => BLUE), 16, 9, 0);
  r.updateClipTexture('WHITE', fill(4, 4, () => [255, 255, 255, 255]), 4, 4, 0);
  r.updateClipTexture('G', fill(W, H, (x, y) => [x % 256, y % 256, (x + y) % 256, 255]), W, H, 0);
  r.updateClipTexture('D', DOT, W, H, 0);
}

window.caseNames = Object.keys(cases);
window.runCase = async (name) => {
  try {
    if (!r) await setup();
    await cases[name]();
    return null;
  } catch (e) {
    return e?.stack ?? String(e);
  }
};
window.casesReady = true;
