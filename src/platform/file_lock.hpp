// An exclusive lock held by this process on a lock file. The system drops it
// when the process ends in any way (also SIGKILL or a crash), so a lock that
// cannot be taken means its owner is alive.
#pragma once

#include <filesystem>
#include <optional>

#include "lib/result.hpp"

namespace fennlow::platform {

class FileLock {
 public:
  // Creates `path` (0600) when missing and takes the lock without waiting.
  // nullopt when another process holds it; an error when the file cannot be
  // opened or the lock fails for another reason.
  static Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();  // releases the lock

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace fennlow::platform
