// Whole-file reads and writes with the operating system's error.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace fennlow::file {

// Reads the whole file into `out` (any byte container of char/uint8_t).
template <class Buffer>
std::error_code read_whole_file(const std::string& path, Buffer& out);

// Creates or truncates `path` and writes `size` bytes.
std::error_code write_whole_file(const std::string& path, const void* data, std::size_t size);

// Creates the parent folder of `path` with all missing parents when it has
// one and it does not exist yet.
std::error_code ensure_parent_dir(std::string_view path);

}  // namespace fennlow::file
