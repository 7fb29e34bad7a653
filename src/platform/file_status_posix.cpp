/*
 * Wraps stat(2), which follows links, into a FileStatus, telling a path that is absent apart from
 * one that could not be examined.
 */
#include "platform/file_status.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace fennlow::platform {

Result<std::optional<FileStatus>> file_status(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::optional<FileStatus>{};
    return Error{std::error_code(err, std::system_category()).message()};
  }
  FileStatus s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  // Times before the epoch have a negative tv_sec and are clamped to 0 rather than wrapping to a
  // huge unsigned value.
  s.modified_seconds = st.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(st.st_mtim.tv_sec) : 0;
  s.regular = S_ISREG(st.st_mode);
  s.directory = S_ISDIR(st.st_mode);
  return std::optional<FileStatus>{s};
}

}  // namespace fennlow::platform
