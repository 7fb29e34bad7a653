// Lanczos3 convolution resampling of 8-bit images.
//
// Separable, horizontal pass first, with the filter widened by the scale
// factor when shrinking and fixed-point (22-bit) coefficients: the same
// arithmetic as Pillow's resize with LANCZOS, so results are identical to it
// byte for byte. Four-channel images are RGBA and are resampled with
// premultiplied alpha (the colour of transparent pixels does not bleed into
// their neighbours). Rows are processed in parallel.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace fennlow::rmbg {

// Coefficients of one axis: for output i the taps start at bounds[2i] and
// there are bounds[2i+1] of them, weights at k[i * ksize].
struct AxisCoefficients {
  int ksize = 0;
  std::vector<int> bounds;
  std::vector<std::int32_t> k;
};

AxisCoefficients lanczos3_coefficients(int in_size, int out_size);

// Keeps the coefficient tables of the sizes it has seen, so repeated runs at
// the same sizes do not recompute them.
class Resizer {
 public:
  const AxisCoefficients& axis(int in_size, int out_size);

 private:
  std::mutex mu_;
  std::map<std::pair<int, int>, AxisCoefficients> cache_;
};

// Resizes `src` (width x height, `channels` interleaved 8-bit channels: 1, 3
// or 4 = RGBA) to out_width x out_height. All sizes must be positive and
// `src` must hold at least width * height * channels bytes.
std::vector<std::uint8_t> resize(const std::uint8_t* src, int width, int height, int channels,
                                 int out_width, int out_height, Resizer& resizer);

}  // namespace fennlow::rmbg
