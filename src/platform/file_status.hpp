// What the file system says about a path (following links).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

struct FileStatus {
  std::uint64_t size = 0;
  // Last modification, whole seconds since the epoch (0 for earlier times).
  std::uint64_t modified_seconds = 0;
  bool regular = false;
  bool directory = false;
};

// The status of `path`; none when nothing exists there (or a part of the
// path is not a folder). Any other failure (no permission, an I/O error, a
// link loop) is an error with the system's message, so "does not exist" is
// never said of a file that could not be examined.
Result<std::optional<FileStatus>> file_status(const std::string& path);

}  // namespace fennlow::platform
