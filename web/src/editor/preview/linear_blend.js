// Transitions for the 2D canvas preview, drawn with the arithmetic of the
// GPU shaders and the export's compositor: both pictures taken to linear
// light (a 2.2 power) with premultiplied alpha, mixed by the built-in
// effect ("0" crossfade, "1" blinds, "2" grid, "3" through black; anything
// else is the crossfade, as the export draws saved transitions), then back
// to sRGB and laid over what the frame holds. A plain `globalAlpha` fade
// mixes sRGB values and comes out darker in the middle than the export.
//
// Pure functions on RGBA byte arrays (ImageData's straight alpha), so the
// page and the table tests run the same code.

const LINEAR_STEPS = 1 << 20;
let toLinearTable = null;
let toSrgbTable = null;

function tables() {
  if (!toLinearTable) {
    toLinearTable = new Float32Array(256);
    for (let i = 0; i < 256; i++) toLinearTable[i] = Math.pow(i / 255, 2.2);
    // Finely stepped so rounding to 8 bits lands where the shader's power does.
    toSrgbTable = new Float32Array(LINEAR_STEPS + 1);
    for (let i = 0; i <= LINEAR_STEPS; i++) toSrgbTable[i] = Math.pow(i / LINEAR_STEPS, 1 / 2.2);
  }
}

const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
const unorm = (v) => Math.floor(clamp01(v) * 255 + 0.5);
const fract = (v) => v - Math.floor(v);
const f32 = Math.fround;

/** The grid's cell hash in single precision, as the shader computes it. */
export function gridHash(cx, cy) {
  const s = f32(Math.sin(f32(f32(f32(cx * f32(127.1)) + f32(cy * f32(311.7))))));
  return f32(fract(f32(s * f32(43758.5453123))));
}

/** Which picture a built-in wipe shows at a frame pixel: true for the incoming one. */
function showsB(mode, x, y, w, h, p) {
  const u = f32((x + 0.5) / w);
  if (mode === 1) return fract(f32(u * 10)) < p;
  const v = f32((y + 0.5) / h);
  return gridHash(Math.floor(u * 20), Math.floor(v * 20)) < p;
}

/**
 * Lays the transition from picture `a` to picture `b` (RGBA bytes of the
 * frame's size, transparent where a picture does not reach) over `dst` (the
 * frame so far, changed in place). `kind` is the transition id, `progress`
 * 0..1.
 */
export function blendTransition(dst, a, b, width, height, kind, progress) {
  tables();
  const lin = toLinearTable;
  const srgb = toSrgbTable;
  const p = clamp01(Number(progress) || 0);
  const id = String(kind);
  const mode = id === '1' ? 1 : id === '2' ? 2 : id === '3' ? 3 : 0;
  for (let y = 0, i = 0; y < height; y++) {
    for (let x = 0; x < width; x++, i += 4) {
      let r, g, bl, al;
      if (mode === 1 || mode === 2) {
        const s = showsB(mode, x, y, width, height, p) ? b : a;
        al = s[i + 3] / 255;
        r = lin[s[i]] * al;
        g = lin[s[i + 1]] * al;
        bl = lin[s[i + 2]] * al;
      } else {
        // The mix of two premultiplied colours; through black mixes each
        // half with opaque black.
        let t = p;
        let aa = a[i + 3] / 255;
        let ba = b[i + 3] / 255;
        let ar = lin[a[i]] * aa, ag = lin[a[i + 1]] * aa, ab = lin[a[i + 2]] * aa;
        let br = lin[b[i]] * ba, bg = lin[b[i + 1]] * ba, bb = lin[b[i + 2]] * ba;
        if (mode === 3) {
          if (p < 0.5) {
            [br, bg, bb, ba] = [0, 0, 0, 1];
            t = p * 2;
          } else {
            [ar, ag, ab, aa] = [0, 0, 0, 1];
            t = (p - 0.5) * 2;
          }
        }
        r = ar + (br - ar) * t;
        g = ag + (bg - ag) * t;
        bl = ab + (bb - ab) * t;
        al = aa + (ba - aa) * t;
      }
      if (!(al > 0)) continue; // nothing drawn: the frame stays
      const k = Math.min(al, 1);
      const cr = srgb[Math.floor(clamp01(Math.min(r / al, 1)) * LINEAR_STEPS + 0.5)];
      const cg = srgb[Math.floor(clamp01(Math.min(g / al, 1)) * LINEAR_STEPS + 0.5)];
      const cb = srgb[Math.floor(clamp01(Math.min(bl / al, 1)) * LINEAR_STEPS + 0.5)];
      dst[i] = unorm(cr * k + (dst[i] / 255) * (1 - k));
      dst[i + 1] = unorm(cg * k + (dst[i + 1] / 255) * (1 - k));
      dst[i + 2] = unorm(cb * k + (dst[i + 2] / 255) * (1 - k));
      dst[i + 3] = 255;
    }
  }
  return dst;
}
