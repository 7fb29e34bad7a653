// Decoding image files for background removal: JPEG (data starting FF D8 FF)
// to RGB with libjpeg-turbo, up to 16384 pixels per side; PNG, WebP, GIF
// (first frame), BMP and the other formats stb_image knows, recognised from
// the content, to RGBA.
#pragma once

#include <cstdint>
#include <span>

#include "lib/result.hpp"
#include "media_backends/rmbg/image.hpp"

namespace fennlow::rmbg {

inline constexpr std::uint32_t kMaxJpegSide = 16384;
// Refuse anything whose RGBA pixels would take more than this.
inline constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;

Result<Image> decode_image(std::span<const std::uint8_t> data);

}  // namespace fennlow::rmbg
