// Pixel buffers of the background-removal pipeline.
#pragma once

#include <cstdint>
#include <vector>

namespace fennlow::rmbg {

using Bytes = std::vector<std::uint8_t>;

// Interleaved 8-bit pixels, rows top to bottom: 3 channels (RGB) or 4 (RGBA).
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int channels = 4;
  Bytes pixels;
};

}  // namespace fennlow::rmbg
