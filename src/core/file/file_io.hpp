// Whole-file reads and writes. Errors are the operating system's message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::file {

// The whole file's content; Buffer is std::string or std::vector<uint8_t>.
template <class Buffer>
Result<Buffer> read_whole_file(const std::string& path);

// Creates or truncates `path` and writes `size` bytes.
Result<void> write_whole_file(const std::string& path, const void* data, std::size_t size);

// Creates the parent folder of `path` with all missing parents when it has
// one and it does not exist yet.
Result<void> ensure_parent_dir(std::string_view path);

}  // namespace fennlow::file
