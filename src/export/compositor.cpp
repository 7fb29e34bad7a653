/*
 * Implements the CPU picture pipeline. Placement maths turns a clip's crop, fit, scale, offset and
 * rotation into a Placement, and Frame draws Pictures into its RGBA buffer. Plain draws blend
 * sampled straight sRGB colour directly over the frame. Transitions instead convert each picture
 * to premultiplied linear colour and mix there, then convert back through a finely stepped table
 * before blending. Both lookup tables are built on first use and shared by every later call. Every
 * blend reads the pixel beneath, so a frame must be cleared or already drawn before pictures go
 * over it.
 */
#include "export/compositor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

namespace fennlow::exporter {

namespace {

// Number of steps in the linear-to-sRGB table. The table holds one more entry, so index
// kLinearSteps, which an input of 1 reaches, is valid.
constexpr int kLinearSteps = 1 << 20;

// 8-bit sRGB value -> linear (the shaders' 2.2 power).
const std::array<float, 256>& to_linear() {
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = std::pow(i / 255.0f, 2.2f);
    return t;
  }();
  return lut;
}

// Linear [0, 1] -> sRGB [0, 1], finely stepped so rounding to 8 bits lands
// where the shader's own power does.
const std::vector<float>& to_srgb_table() {
  static const std::vector<float> lut = [] {
    std::vector<float> t(kLinearSteps + 1);
    for (int i = 0; i <= kLinearSteps; ++i) t[i] = std::pow(static_cast<float>(i) / kLinearSteps, 1.0f / 2.2f);
    return t;
  }();
  return lut;
}

inline float to_srgb(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // The input is clamped first, so the rounded index stays within 0..kLinearSteps; for example,
  // 0.5 gives 524288.5, which truncates to index 524288.
  return to_srgb_table()[static_cast<int>(v * kLinearSteps + 0.5f)];
}

inline std::uint8_t unorm(float v) {
  // Adding 0.5 before truncating rounds to nearest: 0.5 becomes 127.5 + 0.5 = 128.0, so 128.
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
}

struct Rgba {
  float r, g, b, a;
};

// Bilinear sample (clamped to the edge) at texture coordinates (u, v) in
// [0, 1], straight colour in [0, 1].
inline Rgba sample(const Picture& p, float u, float v) {
  // The half-texel shift puts texel centres at integer positions; for example, on a 4-wide picture
  // u = 0.5 gives fx = 1.5, which blends texels 1 and 2 equally.
  const float fx = u * p.width - 0.5f;
  const float fy = v * p.height - 0.5f;
  const float x0f = std::floor(fx);
  const float y0f = std::floor(fy);
  const float ax = fx - x0f;
  const float ay = fy - y0f;
  // Neighbours beyond an edge are clamped to it. On that 4-wide picture, u = 0 gives fx = -0.5,
  // with x0 and x1 both 0, so only the edge texel is used.
  const int x0 = std::clamp(static_cast<int>(x0f), 0, p.width - 1);
  const int y0 = std::clamp(static_cast<int>(y0f), 0, p.height - 1);
  const int x1 = std::clamp(static_cast<int>(x0f) + 1, 0, p.width - 1);
  const int y1 = std::clamp(static_cast<int>(y0f) + 1, 0, p.height - 1);
  const std::uint8_t* r0 = p.rgba.data() + static_cast<std::size_t>(y0) * p.width * 4;
  const std::uint8_t* r1 = p.rgba.data() + static_cast<std::size_t>(y1) * p.width * 4;
  float c[4];
  for (int k = 0; k < 4; ++k) {
    const float top = r0[x0 * 4 + k] + (r0[x1 * 4 + k] - r0[x0 * 4 + k]) * ax;
    const float bottom = r1[x0 * 4 + k] + (r1[x1 * 4 + k] - r1[x0 * 4 + k]) * ax;
    c[k] = (top + (bottom - top) * ay) / 255.0f;
  }
  return {c[0], c[1], c[2], c[3]};
}

// Where frame pixel (px, py) falls inside picture rect r, and whether the
// picture is there (the shaders' tolerance).
inline bool picture_uv(const Rect& r, int px, int py, float& u, float& v) {
  u = static_cast<float>((px + 0.5 - r.x) / r.w);
  v = static_cast<float>((py + 0.5 - r.y) / r.h);
  return u >= -0.0001f && u <= 1.0001f && v >= -0.0001f && v <= 1.0001f;
}

// Premultiplied linear colour of a picture at a frame pixel, its alpha
// times the placement's opacity; transparent outside it.
inline Rgba linear_at(const Picture& p, const Placement& at, int px, int py) {
  float u, v;
  at.uv(px + 0.5, py + 0.5, u, v);
  // The tolerance keeps edge pixels whose centre lands a hair outside [0, 1] from turning
  // transparent; inside it, the coordinates are clamped back before sampling.
  if (!(u >= -0.0001f && u <= 1.0001f && v >= -0.0001f && v <= 1.0001f)) return {0, 0, 0, 0};
  const Rgba c = sample(p, std::clamp(u, 0.0f, 1.0f), std::clamp(v, 0.0f, 1.0f));
  const auto lin = [](float s) {
    // Exact texels (the common case) come from the table.
    const float k = s * 255.0f;
    const float rk = std::round(k);
    if (std::fabs(k - rk) < 1e-4f) return to_linear()[static_cast<int>(rk)];
    // Values between texels, produced by bilinear mixing, are raised to 2.2 directly; the max
    // keeps pow away from negative input.
    return std::pow(std::max(s, 0.0f), 2.2f);
  };
  // Multiplying colour by alpha here makes the transition mixes premultiplied, so a transparent
  // side contributes no colour to the other.
  const float a = c.a * static_cast<float>(at.opacity);
  return {lin(c.r) * a, lin(c.g) * a, lin(c.b) * a, a};
}

inline Rgba mix(const Rgba& x, const Rgba& y, float t) {
  return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

inline float fract(float v) { return v - std::floor(v); }

float grid_hash(float cx, float cy) {
  // Gives each grid cell a fixed pseudo-random value in [0, 1); the grid transition switches a
  // cell once progress passes that value.
  return fract(std::sin(cx * 127.1f + cy * 311.7f) * 43758.5453123f);
}

}  // namespace

void Picture::update_opaque() {
  // Reads only the alpha bytes, at offsets 3, 7, 11 and so on, and stops at the first one below
  // 255; an empty picture stays opaque.
  opaque = true;
  for (std::size_t i = 3; i < rgba.size(); i += 4) {
    if (rgba[i] != 255) {
      opaque = false;
      return;
    }
  }
}

Rect fit_rect(double sw, double sh, double dw, double dh) {
  // A source without a positive size fills the destination. Otherwise the smaller ratio keeps the
  // picture inside: 1920x1080 into 1000x1000 scales by about 0.5208, giving 1000x562.5 placed at y
  // 218.75.
  if (!(sw > 0 && sh > 0)) return {0, 0, dw, dh};
  const double s = std::min(dw / sw, dh / sh);
  const double w = sw * s;
  const double h = sh * s;
  return {(dw - w) / 2, (dh - h) / 2, w, h};
}

void texture_size(int sw, int sh, const Rect& r, int& tw, int& th) {
  // Rounds the fitted size, caps it at the source size and keeps it at least 1; for example, a
  // 4000-wide picture fitted to 1000.4 pixels is sampled at 1000.
  tw = std::max(1, std::min(sw, static_cast<int>(std::lround(r.w))));
  th = std::max(1, std::min(sh, static_cast<int>(std::lround(r.h))));
}

void Placement::uv(double px, double py, float& u, float& v) const {
  // Unrotated placements skip the trigonometry. A rotated point is turned about the rectangle's
  // centre into the picture's own axes, then offset by a half so the centre maps to (0.5, 0.5).
  if (angle == 0) {
    u = static_cast<float>((px - rect.x) / rect.w);
    v = static_cast<float>((py - rect.y) / rect.h);
    return;
  }
  const double cx = rect.x + rect.w / 2;
  const double cy = rect.y + rect.h / 2;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double dx = px - cx;
  const double dy = py - cy;
  u = static_cast<float>((c * dx + s * dy) / rect.w + 0.5);
  v = static_cast<float>((-s * dx + c * dy) / rect.h + 0.5);
}

Placement place_picture(int sw, int sh, int dw, int dh, const PictureProps& props) {
  Placement pl;
  // Crop fractions become whole source pixels, and the shown size is at least 1. For example, 1000
  // wide with left 0.1 and right 0.2 gives src_x 100 and src_w 700. A source of unknown size shows
  // the frame's size.
  if (sw > 0 && sh > 0) {
    pl.src_x = static_cast<int>(std::lround(props.crop_left * sw));
    pl.src_y = static_cast<int>(std::lround(props.crop_top * sh));
    pl.src_w = std::max(1, sw - pl.src_x - static_cast<int>(std::lround(props.crop_right * sw)));
    pl.src_h = std::max(1, sh - pl.src_y - static_cast<int>(std::lround(props.crop_bottom * sh)));
  } else {
    pl.src_w = dw;
    pl.src_h = dh;
  }
  const double cw = pl.src_w;
  const double ch = pl.src_h;
  double bw, bh;
  if (props.fit == FitMode::Stretch) {
    bw = dw;
    bh = dh;
  } else if (props.fit == FitMode::Fill) {
    // Fill scales by the larger ratio, so the picture covers the frame and overflows on one axis;
    // any mode other than Stretch and Fill uses fit_rect.
    const double s = std::max(dw / cw, dh / ch);
    bw = cw * s;
    bh = ch * s;
  } else {
    const Rect r = fit_rect(cw, ch, dw, dh);
    bw = r.w;
    bh = r.h;
  }
  const double w = bw * props.scale;
  const double h = bh * props.scale;
  // Offsets move the centre away from the frame's centre, and scale grows the box about that
  // centre.
  const double cx = dw / 2.0 + props.x;
  const double cy = dh / 2.0 + props.y;
  pl.rect = {cx - 0.5 * w, cy - 0.5 * h, w, h};
  pl.angle = props.rotation * std::numbers::pi / 180.0;
  pl.opacity = props.opacity;
  pl.tex_w = std::max(1, std::min(pl.src_w, static_cast<int>(std::lround(w))));
  pl.tex_h = std::max(1, std::min(pl.src_h, static_cast<int>(std::lround(h))));
  return pl;
}

Placement place_rect(const Rect& r) {
  Placement pl;
  pl.rect = r;
  return pl;
}

void Frame::draw(const Picture& p, const Placement& at) {
  if (at.angle == 0) {
    draw(p, at.rect, at.opacity);
    return;
  }
  // Nothing is drawn for an empty picture, a non-positive rectangle or zero opacity; the negated
  // comparisons also reject NaN.
  if (p.width <= 0 || p.height <= 0 || !(at.rect.w > 0) || !(at.rect.h > 0) || !(at.opacity > 0)) return;
  // The pixels whose centres fall inside the turned rectangle, within its bounding box.
  const double cx = at.rect.x + at.rect.w / 2;
  const double cy = at.rect.y + at.rect.h / 2;
  // These are the half extents of the turned rectangle's bounding box; for example, 100x50 at 90
  // degrees gives ex 25 and ey 50. The loops widen the box by a pixel on each side and clip it to
  // the frame.
  const double ex = (std::fabs(std::cos(at.angle)) * at.rect.w + std::fabs(std::sin(at.angle)) * at.rect.h) / 2;
  const double ey = (std::fabs(std::sin(at.angle)) * at.rect.w + std::fabs(std::cos(at.angle)) * at.rect.h) / 2;
  const int x0 = std::max(0, static_cast<int>(std::floor(cx - ex)) - 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(cy - ey)) - 1);
  const int x1 = std::min(w_, static_cast<int>(std::ceil(cx + ex)) + 1);
  const int y1 = std::min(h_, static_cast<int>(std::ceil(cy + ey)) + 1);
  const float op = static_cast<float>(std::min(1.0, at.opacity));
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* d = px_.data() + (static_cast<std::size_t>(y) * w_ + x0) * 4;
    for (int x = x0; x < x1; ++x, d += 4) {
      float u, v;
      at.uv(x + 0.5, y + 0.5, u, v);
      // Rotated draws use half-open bounds without the transitions' tolerance, so a pixel centre
      // exactly on the far edge is skipped.
      if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) continue;
      const Rgba c = sample(p, u, v);
      const float a = c.a * op;
      d[0] = unorm(c.r * a + d[0] / 255.0f * (1 - a));
      d[1] = unorm(c.g * a + d[1] / 255.0f * (1 - a));
      d[2] = unorm(c.b * a + d[2] / 255.0f * (1 - a));
      d[3] = 255;
    }
  }
}

// Pixels start as all zero bytes, alpha included; clear_black sets alpha to 255.
Frame::Frame(int width, int height) : w_(width), h_(height), px_(static_cast<std::size_t>(width) * height * 4) {}

void Frame::clear_black() {
  for (std::size_t i = 0; i < px_.size(); i += 4) {
    px_[i] = px_[i + 1] = px_[i + 2] = 0;
    px_[i + 3] = 255;
  }
}

void Frame::draw(const Picture& p, const Rect& r, double opacity) {
  if (p.width <= 0 || p.height <= 0 || !(r.w > 0) || !(r.h > 0) || !(opacity > 0)) return;
  // Pixels whose centre lies inside the rectangle.
  const int x0 = std::max(0, static_cast<int>(std::ceil(r.x - 0.5)));
  const int y0 = std::max(0, static_cast<int>(std::ceil(r.y - 0.5)));
  const int x1 = std::min(w_, static_cast<int>(std::ceil(r.x + r.w - 0.5)));
  const int y1 = std::min(h_, static_cast<int>(std::ceil(r.y + r.h - 0.5)));
  if (x0 >= x1 || y0 >= y1) return;
  const float op = static_cast<float>(std::min(1.0, opacity));
  // A rectangle on whole pixels and of the picture's own size maps pixels one to one, so rows are
  // copied or blended without sampling.
  const bool exact = r.x == std::floor(r.x) && r.y == std::floor(r.y) && r.w == p.width && r.h == p.height;
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* d = px_.data() + (static_cast<std::size_t>(y) * w_ + x0) * 4;
    if (exact) {
      // This offset finds the source texel for the first drawn pixel, since clipping moves x0 and
      // y0 past the rectangle's origin when it starts off the frame.
      const std::uint8_t* s = p.rgba.data() +
                              (static_cast<std::size_t>(y - static_cast<int>(r.y)) * p.width +
                               (x0 - static_cast<int>(r.x))) * 4;
      // An opaque picture at full opacity replaces the row outright.
      if (p.opaque && op >= 1.0f) {
        std::memcpy(d, s, static_cast<std::size_t>(x1 - x0) * 4);
        continue;
      }
      for (int x = x0; x < x1; ++x, d += 4, s += 4) {
        const float a = s[3] / 255.0f * op;
        for (int k = 0; k < 3; ++k) d[k] = unorm(s[k] / 255.0f * a + d[k] / 255.0f * (1 - a));
        d[3] = 255;
      }
      continue;
    }
    for (int x = x0; x < x1; ++x, d += 4) {
      float u, v;
      picture_uv(r, x, y, u, v);
      const Rgba c = sample(p, u, v);
      const float a = c.a * op;
      d[0] = unorm(c.r * a + d[0] / 255.0f * (1 - a));
      d[1] = unorm(c.g * a + d[1] / 255.0f * (1 - a));
      d[2] = unorm(c.b * a + d[2] / 255.0f * (1 - a));
      d[3] = 255;
    }
  }
}

void Frame::draw_transition(const Picture& a, const Placement& ra, const Picture& b, const Placement& rb,
                            const std::string& kind, double progress_in) {
  const float p = static_cast<float>(std::clamp(progress_in, 0.0, 1.0));
  // Kind strings other than 1, 2 and 3 fall to mode 0, the crossfade.
  const int mode = kind == "1" ? 1 : kind == "2" ? 2 : kind == "3" ? 3 : 0;
  const Rgba black{0, 0, 0, 1};
  for (int y = 0; y < h_; ++y) {
    std::uint8_t* d = px_.data() + static_cast<std::size_t>(y) * w_ * 4;
    // Blinds and grid are laid out in frame coordinates, from 0 to 1 at pixel centres, not in
    // either picture's coordinates.
    const float uvy = (y + 0.5f) / h_;
    for (int x = 0; x < w_; ++x, d += 4) {
      const float uvx = (x + 0.5f) / w_;
      Rgba c;
      switch (mode) {
        case 1:
          // Blinds are ten vertical strips, each showing b from its left edge as progress grows;
          // at p 0.3, a pixel 25% of the way into its strip shows b.
          c = fract(uvx * 10.0f) < p ? linear_at(b, rb, x, y) : linear_at(a, ra, x, y);
          break;
        case 2:
          c = grid_hash(std::floor(uvx * 20.0f), std::floor(uvy * 20.0f)) < p ? linear_at(b, rb, x, y)
                                                                               : linear_at(a, ra, x, y);
          break;
        case 3:
          // The first half fades a toward opaque black and the second fades from black up to b, so
          // the frame is black at p 0.5.
          c = p < 0.5f ? mix(linear_at(a, ra, x, y), black, p * 2.0f)
                       : mix(black, linear_at(b, rb, x, y), (p - 0.5f) * 2.0f);
          break;
        default:
          c = mix(linear_at(a, ra, x, y), linear_at(b, rb, x, y), p);
      }
      if (!(c.a > 0)) continue;  // nothing drawn: the background stays
      const float al = std::min(c.a, 1.0f);
      // Colour is unpremultiplied and capped at 1 before the sRGB table, then composited over the
      // frame by its alpha; a mix of partly transparent pictures keeps that alpha below 1.
      const float r = to_srgb(std::min(c.r / c.a, 1.0f));
      const float g = to_srgb(std::min(c.g / c.a, 1.0f));
      const float bl = to_srgb(std::min(c.b / c.a, 1.0f));
      d[0] = unorm(r * al + d[0] / 255.0f * (1 - al));
      d[1] = unorm(g * al + d[1] / 255.0f * (1 - al));
      d[2] = unorm(bl * al + d[2] / 255.0f * (1 - al));
      d[3] = 255;
    }
  }
}

}  // namespace fennlow::exporter
