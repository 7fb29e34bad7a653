// Edit mode's watermark: a layer of the output size drawn by the page (text,
// colour, shadow), laid over every frame the host decodes, as the page's
// canvas would draw it over the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::gif {

class WatermarkLayer {
 public:
  // `rgba`: width x height pixels, straight (not premultiplied) alpha, rows
  // top to bottom. Only the pixels that are not fully transparent are kept.
  // Fails when the size does not match.
  static Result<WatermarkLayer> from_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                                          std::uint32_t height);

  // Source-over onto an opaque RGBA frame of the same size.
  void apply(std::uint8_t* frame) const;

  bool empty() const { return spans_.empty(); }

 private:
  struct Span {
    std::size_t first;  // pixel index
    std::size_t count;
    std::size_t at;     // offset into pixels_
  };
  std::vector<Span> spans_;
  std::vector<std::uint8_t> pixels_;  // RGBA of the spans, in order
};

}  // namespace fennlow::gif
