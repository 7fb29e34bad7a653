#include "media_backends/rmbg/png_writer.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>
#include <zlib.h>

namespace fennlow::rmbg {

namespace {

struct PngError {
  std::string text;
};

void on_error(png_structp png, png_const_charp msg) {
  static_cast<PngError*>(png_get_error_ptr(png))->text = msg;
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

Result<Ok> write_rgba_png(const std::filesystem::path& path, const Bytes& pixels,
                          std::uint32_t width, std::uint32_t height) {
  const std::uint64_t expected = std::uint64_t(width) * height * 4;
  if (pixels.size() != expected || width == 0 || height == 0) {
    return Error{"Invalid buffer length: expected " + std::to_string(expected) + " got " +
                 std::to_string(pixels.size()) + " for " + std::to_string(width) + "x" +
                 std::to_string(height) + " image"};
  }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Error{std::strerror(errno)};
  std::vector<char> buffer(256 * 1024);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());

  PngError err;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, on_error, on_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return Error{"PNG 编码器初始化失败"};
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return Error{"PNG 写入失败: " + err.text};
  }
  png_init_io(png, f);
  // Fast settings: the file is a preview that is copied, not archived.
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, pixels.data() + std::size_t(y) * width * 4);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  const bool write_failed = std::ferror(f);
  const int werr = errno;
  if (std::fclose(f) != 0 || write_failed) return Error{std::strerror(write_failed ? werr : errno)};
  return Ok{};
}

}  // namespace fennlow::rmbg
