// Writing 8-bit RGBA PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.hpp"
#include "media_backends/rmbg/image.hpp"

namespace fennlow::rmbg {

struct Ok {};

// Creates (or replaces) `path` and writes `pixels` as an 8-bit RGBA PNG:
// adaptive row filters (the smallest sum of absolute values per row), the
// rows deflated at level 1 with libdeflate. Errors: the OS text when the file cannot be
// created or written; "Invalid buffer length: ..." when the byte count is not
// width * height * 4.
Result<Ok> write_rgba_png(const std::filesystem::path& path, const Bytes& pixels,
                          std::uint32_t width, std::uint32_t height);

}  // namespace fennlow::rmbg
