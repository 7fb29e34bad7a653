/*
 * Decodes an encoded image held in memory into an Image. decode_image picks a decoder from the
 * leading bytes: TurboJPEG for JPEG, giving 3-channel RGB; libpng's simplified API for PNG and
 * libwebp for WebP, both giving RGBA; stb_image for anything else, forced to 4 channels. Each
 * decoder reads the size from the header and refuses oversized images before it allocates the
 * pixel buffer.
 */
#include "media_backends/rmbg/decode.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include <png.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>

namespace fennlow::rmbg {

namespace {

const std::string kDecodeFailed = "无法解码图片: ";

// Data shorter than at + magic.size() never matches, so a short input falls through to stb.
bool starts_with(std::span<const std::uint8_t> d, std::initializer_list<int> magic, std::size_t at = 0) {
  if (d.size() < at + magic.size()) return false;
  std::size_t i = at;
  for (int b : magic) {
    if (d[i++] != std::uint8_t(b)) return false;
  }
  return true;
}

// Computed in 64 bits. 16384 × 8192 × 4 is exactly 536870912 (512 MiB) and passes; one more row
// fails.
bool too_large(std::uint64_t w, std::uint64_t h) { return w * h * 4 > kMaxDecodedBytes; }

std::string size_text(std::uint64_t w, std::uint64_t h) {
  return std::to_string(w) + "x" + std::to_string(h);
}

Result<Image> decode_jpeg(std::span<const std::uint8_t> data) {
  // tjDestroy runs on every return path.
  std::unique_ptr<void, int (*)(tjhandle)> tj(tjInitDecompress(), tjDestroy);
  if (!tj) return Error{"无法获取 JPEG 信息"};
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), data.data(), data.size(), &w, &h, &subsamp, &colorspace) != 0 ||
      w <= 0 || h <= 0) {
    return Error{"无法获取 JPEG 信息"};
  }
  // JPEG is limited per side instead of by byte count: 16384 × 16384 × 3 bytes is allowed.
  if (std::uint32_t(w) > kMaxJpegSide || std::uint32_t(h) > kMaxJpegSide) {
    return Error{kDecodeFailed + "JPEG 尺寸 " + size_text(w, h) + " 超过 16384 像素上限"};
  }
  Image img{std::uint32_t(w), std::uint32_t(h), 3, Bytes(std::size_t(w) * h * 3)};
  // Pitch 0 means tightly packed rows. Only a fatal error fails; after a warning the decoded
  // pixels are returned.
  if (tjDecompress2(tj.get(), data.data(), data.size(), img.pixels.data(), w, 0, h, TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj.get()) == TJERR_FATAL) {
    return Error{kDecodeFailed + tjGetErrorStr2(tj.get())};
  }
  return img;
}

Result<Image> decode_png(std::span<const std::uint8_t> data) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, data.data(), data.size())) {
    return Error{kDecodeFailed + png.message};
  }
  // begin_read has allocated decoder state, so this early return must free it.
  if (too_large(png.width, png.height)) {
    png_image_free(&png);
    return Error{kDecodeFailed + "图片过大 " + size_text(png.width, png.height)};
  }
  // The format must be set before PNG_IMAGE_SIZE below, which sizes the buffer from it. libpng
  // then converts any colour type to RGBA.
  png.format = PNG_FORMAT_RGBA;
  Image img{png.width, png.height, 4, Bytes(PNG_IMAGE_SIZE(png))};
  if (!png_image_finish_read(&png, nullptr, img.pixels.data(), 0, nullptr)) {
    std::string msg = png.message;
    png_image_free(&png);
    return Error{kDecodeFailed + msg};
  }
  return img;
}

Result<Image> decode_webp(std::span<const std::uint8_t> data) {
  int w = 0, h = 0;
  // WebPGetInfo reads only the header, so the size check runs before any decoding.
  if (!WebPGetInfo(data.data(), data.size(), &w, &h)) return Error{kDecodeFailed + "invalid WebP data"};
  if (too_large(w, h)) return Error{kDecodeFailed + "图片过大 " + size_text(w, h)};
  Image img{std::uint32_t(w), std::uint32_t(h), 4, Bytes(std::size_t(w) * h * 4)};
  if (!WebPDecodeRGBAInto(data.data(), data.size(), img.pixels.data(), img.pixels.size(), w * 4)) {
    return Error{kDecodeFailed + "WebP decoding failed"};
  }
  return img;
}

Result<Image> decode_other(std::span<const std::uint8_t> data) {
  // stb takes an int length, so larger inputs are refused up front.
  if (data.size() > std::size_t(INT32_MAX)) return Error{kDecodeFailed + "file too large"};
  const auto* p = reinterpret_cast<const stbi_uc*>(data.data());
  const int len = int(data.size());
  int w = 0, h = 0, comp = 0;
  // stbi_info reads the dimensions without decoding, so too_large runs before the full load.
  if (!stbi_info_from_memory(p, len, &w, &h, &comp)) {
    return Error{kDecodeFailed + "unsupported image format"};
  }
  if (too_large(w, h)) return Error{kDecodeFailed + "图片过大 " + size_text(w, h)};
  // Requesting 4 components makes stb return RGBA whatever `comp` reports. The buffer is freed
  // with stbi_image_free when px goes out of scope.
  std::unique_ptr<stbi_uc, void (*)(void*)> px(stbi_load_from_memory(p, len, &w, &h, &comp, 4),
                                              stbi_image_free);
  if (!px) return Error{kDecodeFailed + stbi_failure_reason()};
  Image img{std::uint32_t(w), std::uint32_t(h), 4, {}};
  img.pixels.assign(px.get(), px.get() + std::size_t(w) * h * 4);
  return img;
}

}  // namespace

Result<Image> decode_image(std::span<const std::uint8_t> data) {
  if (starts_with(data, {0xFF, 0xD8, 0xFF})) return decode_jpeg(data);
  if (starts_with(data, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return decode_png(data);
  // Bytes 4–7 of a RIFF file hold its size, so the WEBP tag is checked at offset 8.
  if (starts_with(data, {'R', 'I', 'F', 'F'}) && starts_with(data, {'W', 'E', 'B', 'P'}, 8)) {
    return decode_webp(data);
  }
  return decode_other(data);
}

}  // namespace fennlow::rmbg
