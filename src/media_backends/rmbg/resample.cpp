/*
 * Resamples 8-bit images with a separable Lanczos3 filter in 22-bit fixed point.
 * lanczos3_coefficients builds one table per axis, giving each output sample its first source
 * index, tap count and integer weights; Resizer caches these tables by input and output size.
 * resize first runs the horizontal pass over only the source rows that the vertical pass will
 * read, into a temporary band, and then runs the vertical pass over that band. A pass is skipped
 * when its axis keeps its size. Four-channel data is premultiplied on the way in and
 * unpremultiplied at the end.
 */
#include "media_backends/rmbg/resample.hpp"

#include <cmath>
#include <numbers>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace fennlow::rmbg {

namespace {

// Twenty-two fraction bits, which leave 8 bits of pixel value and 2 bits of headroom in a signed
// 32-bit accumulator. For example, 255 times a unit weight (1 << 22) is about 1.07e9, which still
// leaves room for sums that overshoot.
constexpr int kPrecisionBits = 32 - 8 - 2;
constexpr double kSupport = 3.0;

double sinc(double x) {
  // sin(x)/x is 0/0 at zero, so the limit 1 is returned directly.
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3(double x) {
  // Zero outside the half-open window [-3, 3).
  if (-kSupport <= x && x < kSupport) return sinc(x) * sinc(x / kSupport);
  return 0.0;
}

inline std::uint8_t clip8(std::int32_t v) {
  // The accumulators start at 1 << 21, which is half a unit, so this shift rounds to nearest. Sums
  // pushed below 0 or above 255 by the negative lobes are clamped.
  v >>= kPrecisionBits;
  return v < 0 ? 0 : v > 255 ? 255 : std::uint8_t(v);
}

// a * b / 255, rounded (the premultiplication of one channel).
inline std::uint8_t mul_div255(unsigned a, unsigned b) {
  // Rounds a*b/255 without dividing: add 128, then compute (t + t/256)/256. Example 128 * 255: t =
  // 32768, t >> 8 = 128, and (128 + 32768) >> 8 = 128.
  unsigned t = a * b + 128;
  return std::uint8_t(((t >> 8) + t) >> 8);
}

void premultiply_row(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = src + 4 * i;
    std::uint8_t* q = dst + 4 * i;
    const unsigned a = p[3];
    q[0] = mul_div255(p[0], a);
    q[1] = mul_div255(p[1], a);
    q[2] = mul_div255(p[2], a);
    // Alpha itself is copied unchanged.
    q[3] = p[3];
  }
}

void premultiply(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels) {
  // The range is split only down to about 65536 pixels per task.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pixels, 1 << 16), [&](const auto& r) {
    premultiply_row(src + 4 * r.begin(), dst + 4 * r.begin(), r.end() - r.begin());
  });
}

void unpremultiply(std::uint8_t* px, std::size_t pixels) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, pixels, 1 << 16), [&](const auto& r) {
    for (std::size_t i = r.begin(); i < r.end(); ++i) {
      std::uint8_t* p = px + 4 * i;
      const unsigned a = p[3];
      // Alpha 0 leaves nothing to divide by, and alpha 255 would divide by one in effect.
      if (a == 0 || a == 255) continue;
      for (int c = 0; c < 3; ++c) {
        // The division truncates. Resampling can leave a channel above its alpha, which would give
        // more than 255, hence the clamp. Example: alpha 128 and value 64 give 255 * 64 / 128 =
        // 127.
        const unsigned v = 255u * p[c] / a;
        p[c] = std::uint8_t(v > 255 ? 255 : v);
      }
    }
  });
}

// One output row of the horizontal pass for C interleaved channels.
template <int C>
inline void horizontal_row(const std::uint8_t* in, std::uint8_t* out, int out_w,
                           const AxisCoefficients& co) {
  for (int x = 0; x < out_w; ++x) {
    // The second bound is a tap count, not an end index, so taps run over consecutive pixels
    // starting at xmin with a stride of C bytes.
    const int xmin = co.bounds[2 * x];
    const int xmax = co.bounds[2 * x + 1];
    const std::int32_t* k = &co.k[std::size_t(x) * co.ksize];
    std::int32_t ss[C];
    for (int c = 0; c < C; ++c) ss[c] = 1 << (kPrecisionBits - 1);
    const std::uint8_t* p = in + std::size_t(xmin) * C;
    for (int i = 0; i < xmax; ++i) {
      for (int c = 0; c < C; ++c) ss[c] += std::int32_t(p[i * C + c]) * k[i];
    }
    for (int c = 0; c < C; ++c) out[x * C + c] = clip8(ss[c]);
  }
}

// The four-channel row with the channels as one vector lane each; built
// twice, for SSE4.1 (one multiply per tap) and for the x86-64 baseline.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("sse4.1", "default")))
#endif
void horizontal_row4(const std::uint8_t* in, std::uint8_t* out, int out_w, const AxisCoefficients& co) {
  // Four int32 lanes, one per channel, so each tap is a single vector multiply-add by the scalar
  // weight. target_clones makes the compiler emit both versions and pick one at run time.
  typedef std::int32_t v4i __attribute__((vector_size(16)));
  for (int x = 0; x < out_w; ++x) {
    const int xmin = co.bounds[2 * x];
    const int xmax = co.bounds[2 * x + 1];
    const std::int32_t* k = &co.k[std::size_t(x) * co.ksize];
    v4i ss = {1 << (kPrecisionBits - 1), 1 << (kPrecisionBits - 1), 1 << (kPrecisionBits - 1),
              1 << (kPrecisionBits - 1)};
    const std::uint8_t* p = in + std::size_t(xmin) * 4;
    for (int i = 0; i < xmax; ++i, p += 4) {
      const v4i px = {p[0], p[1], p[2], p[3]};
      ss += px * k[i];
    }
    for (int c = 0; c < 4; ++c) out[x * 4 + c] = clip8(ss[c]);
  }
}

// Rows [row0, row0 + rows) of `src`, premultiplied on the way in when
// `premul` (one row at a time, so the source is read once).
template <int C>
void horizontal(const std::uint8_t* src, int in_w, int row0, int rows, std::uint8_t* dst,
                int out_w, const AxisCoefficients& co, bool premul) {
  // Each task takes about 8 rows and owns its line buffer, so one premultiplied row copy is reused
  // for the next row without being shared between threads.
  tbb::parallel_for(tbb::blocked_range<int>(0, rows, 8), [&](const tbb::blocked_range<int>& r) {
    std::vector<std::uint8_t> line(premul ? std::size_t(in_w) * C : 0);
    for (int y = r.begin(); y < r.end(); ++y) {
      // Rows are read starting from row0 but written to dst starting at row 0, so dst holds only
      // the requested band.
      const std::uint8_t* in = src + std::size_t(row0 + y) * in_w * C;
      if (premul) {
        premultiply_row(in, line.data(), in_w);
        in = line.data();
      }
      std::uint8_t* out = dst + std::size_t(y) * out_w * C;
      if constexpr (C == 4) {
        horizontal_row4(in, out, out_w, co);
      } else {
        horizontal_row<C>(in, out, out_w, co);
      }
    }
  });
}

// Each output row sums its tap count of whole input rows, one weighted source row per tap. A task
// keeps its own int32 accumulator with one slot per byte of the row, and the inner loop walks
// memory contiguously.
void vertical(const std::uint8_t* src, int row_bytes, std::uint8_t* dst, int out_h, int row0,
              const AxisCoefficients& co) {
  tbb::parallel_for(tbb::blocked_range<int>(0, out_h, 4), [&](const tbb::blocked_range<int>& r) {
    std::vector<std::int32_t> acc(row_bytes);
    for (int y = r.begin(); y < r.end(); ++y) {
      // Tap starts are absolute source rows. Subtracting row0 turns them into rows of src, which
      // begins at row0 when the horizontal pass produced only a band.
      const int ymin = co.bounds[2 * y] - row0;
      const int ymax = co.bounds[2 * y + 1];
      const std::int32_t* k = &co.k[std::size_t(y) * co.ksize];
      std::fill(acc.begin(), acc.end(), 1 << (kPrecisionBits - 1));
      for (int i = 0; i < ymax; ++i) {
        const std::uint8_t* in = src + std::size_t(ymin + i) * row_bytes;
        const std::int32_t w = k[i];
        std::int32_t* a = acc.data();
        for (int x = 0; x < row_bytes; ++x) a[x] += std::int32_t(in[x]) * w;
      }
      std::uint8_t* out = dst + std::size_t(y) * row_bytes;
      for (int x = 0; x < row_bytes; ++x) out[x] = clip8(acc[x]);
    }
  });
}

void horizontal_any(int channels, const std::uint8_t* src, int in_w, int row0, int rows,
                    std::uint8_t* dst, int out_w, const AxisCoefficients& co, bool premul) {
  switch (channels) {
    // Only four channels get premultiplied. Any channel count other than 1 or 3 takes the
    // four-channel path.
    case 1: return horizontal<1>(src, in_w, row0, rows, dst, out_w, co, false);
    case 3: return horizontal<3>(src, in_w, row0, rows, dst, out_w, co, false);
    default: return horizontal<4>(src, in_w, row0, rows, dst, out_w, co, premul);
  }
}

}  // namespace

AxisCoefficients lanczos3_coefficients(int in_size, int out_size) {
  // A scale above 1 means shrinking, and the kernel is then stretched by the scale. Enlarging
  // keeps the unit width. Example: in 1000 and out 250 give scale 4, support 12 and ksize 25.
  const double scale = double(in_size) / out_size;
  const double filterscale = scale < 1.0 ? 1.0 : scale;
  const double support = kSupport * filterscale;
  AxisCoefficients co;
  co.ksize = int(std::ceil(support)) * 2 + 1;
  co.bounds.resize(std::size_t(out_size) * 2);
  co.k.assign(std::size_t(out_size) * co.ksize, 0);
  std::vector<double> w(co.ksize);
  for (int xx = 0; xx < out_size; ++xx) {
    const double center = (xx + 0.5) * scale;
    const double ss = 1.0 / filterscale;
    // The window is rounded to whole pixels, clamped to the image, and then turned into a count.
    // Example with in 4, out 2, xx 0: centre 1, xmin int(-4.5) = -4 clamped to 0, xmax int(7.5) =
    // 7 clamped to 4, giving 4 taps. Their positions are (x - 0.5) * 0.5, that is -0.25, 0.25,
    // 0.75 and 1.25.
    int xmin = int(center - support + 0.5);
    if (xmin < 0) xmin = 0;
    int xmax = int(center + support + 0.5);
    if (xmax > in_size) xmax = in_size;
    xmax -= xmin;
    double ww = 0.0;
    for (int x = 0; x < xmax; ++x) {
      w[x] = lanczos3((x + xmin - center + 0.5) * ss);
      ww += w[x];
    }
    std::int32_t* k = &co.k[std::size_t(xx) * co.ksize];
    for (int x = 0; x < xmax; ++x) {
      // Weights are normalised to sum to 1, so a flat image stays flat. An all-zero window is kept
      // as it is to avoid dividing by zero.
      const double v = ww != 0.0 ? w[x] / ww : w[x];
      // Weights are rounded half away from zero into 22-bit fixed point, so their sum may miss 1
      // << 22 slightly.
      k[x] = v < 0 ? std::int32_t(-0.5 + v * (1 << kPrecisionBits))
                   : std::int32_t(0.5 + v * (1 << kPrecisionBits));
    }
    co.bounds[2 * xx] = xmin;
    co.bounds[2 * xx + 1] = xmax;
  }
  return co;
}

const AxisCoefficients& Resizer::axis(int in_size, int out_size) {
  // The lock covers both lookup and insertion. A returned reference stays valid after unlocking as
  // long as the Resizer lives, because entries are only ever added here.
  std::lock_guard lock(mu_);
  auto key = std::make_pair(in_size, out_size);
  auto it = cache_.find(key);
  if (it == cache_.end()) it = cache_.emplace(key, lanczos3_coefficients(in_size, out_size)).first;
  return it->second;  // std::map nodes never move
}

std::vector<std::uint8_t> resize(const std::uint8_t* src, int width, int height, int channels,
                                 int out_width, int out_height, Resizer& resizer) {
  const std::size_t in_pixels = std::size_t(width) * height;
  const bool need_h = out_width != width;
  const bool need_v = out_height != height;
  // When both axes keep their size, the pixels are copied with no premultiplication round trip.
  if (!need_h && !need_v) return std::vector<std::uint8_t>(src, src + in_pixels * channels);
  // Premultiplied alpha: the horizontal pass does it row by row as it reads;
  // without that pass the whole source is premultiplied first.
  std::vector<std::uint8_t> pre;
  // Only the vertical pass will run, so the whole source is premultiplied into pre and src is
  // pointed at it.
  if (channels == 4 && !need_h) {
    pre.resize(in_pixels * 4);
    premultiply(src, pre.data(), in_pixels);
    src = pre.data();
  }
  std::vector<std::uint8_t> out;
  {
    const AxisCoefficients& ch = resizer.axis(width, out_width);
    const AxisCoefficients& cv = resizer.axis(height, out_height);
    // Only the source rows the vertical pass reads.
    const int first = need_v ? cv.bounds[0] : 0;
    const int last = need_v ? cv.bounds[2 * (out_height - 1)] + cv.bounds[2 * (out_height - 1) + 1]
                            : height;
    std::vector<std::uint8_t> tmp;
    const std::uint8_t* vsrc = src;
    int vrow0 = 0;
    if (need_h) {
      // tmp holds rows first to last only, and vrow0 tells the vertical pass where that band
      // starts.
      tmp.resize(std::size_t(last - first) * out_width * channels);
      horizontal_any(channels, src, width, first, last - first, tmp.data(), out_width, ch,
                     channels == 4);
      vsrc = tmp.data();
      vrow0 = first;
    }
    if (need_v) {
      out.resize(std::size_t(out_width) * out_height * channels);
      vertical(vsrc, out_width * channels, out.data(), out_height, vrow0, cv);
    } else {
      // In the horizontal-only case tmp already spans all rows, since first is 0 and last is
      // height.
      out = std::move(tmp);
    }
  }
  // Undoes the premultiplication, whichever path applied it.
  if (channels == 4) unpremultiply(out.data(), std::size_t(out_width) * out_height);
  return out;
}

}  // namespace fennlow::rmbg
