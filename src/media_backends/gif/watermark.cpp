/*
 * Compacts a full-size RGBA watermark into runs of pixels that are not fully transparent. Each
 * span records where the run starts, how long it is and where its bytes sit in one packed buffer.
 * apply then blends only those runs onto each frame and skips the transparent areas.
 */
#include "media_backends/gif/watermark.hpp"

#include <string>

namespace fennlow::gif {

Result<WatermarkLayer> WatermarkLayer::from_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                                 std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t(width) * height;
  if (rgba.size() != pixels * 4) {
    return Error{"水印图层大小不符: 应为 " + std::to_string(pixels * 4) + " 字节，实为 " +
                     std::to_string(rgba.size()) + " 字节",
                 ErrorKind::InvalidArgument};
  }
  WatermarkLayer layer;
  std::size_t i = 0;
  while (i < pixels) {
    if (rgba[i * 4 + 3] == 0) {
      ++i;
      continue;
    }
    const std::size_t first = i;
    while (i < pixels && rgba[i * 4 + 3] != 0) ++i;
    layer.spans_.push_back({first, i - first, layer.pixels_.size()});
    layer.pixels_.insert(layer.pixels_.end(), rgba.begin() + first * 4, rgba.begin() + i * 4);
  }
  return layer;
}

void WatermarkLayer::apply(std::uint8_t* frame) const {
  for (const Span& s : spans_) {
    const std::uint8_t* src = pixels_.data() + s.at;
    std::uint8_t* dst = frame + s.first * 4;
    for (std::size_t k = 0; k < s.count; ++k, src += 4, dst += 4) {
      const unsigned a = src[3];
      const unsigned rest = 255 - a;
      // This is a rounded straight-alpha blend: white over black at alpha 128 gives (255 x 128 +
      // 127) / 255 = 128.
      for (int c = 0; c < 3; ++c) dst[c] = static_cast<std::uint8_t>((src[c] * a + dst[c] * rest + 127) / 255);
      dst[3] = 255;
    }
  }
}

}  // namespace fennlow::gif
