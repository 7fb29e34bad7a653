// Recognising a file's media type from its leading bytes.
#pragma once

#include <cstddef>
#include <string>

namespace fennlow::file {

struct FileType {
  std::string mime;       // "application/octet-stream" when unrecognised
  std::string extension;  // usual extension without dot; "" when unrecognised
};

// How many leading bytes recognition looks at.
inline constexpr std::size_t kTypeSniffBytes = 8192;

FileType recognise_bytes(const void* data, std::size_t size);
// Reads at most kTypeSniffBytes from `path`; unreadable files are unrecognised.
FileType recognise_file(const std::string& path);

}  // namespace fennlow::file
