// flock(2): held per open file description, dropped by the kernel with the
// last descriptor, so with the process.
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/file_lock.hpp"

namespace fennlow::platform {

Result<std::optional<FileLock>> FileLock::try_take(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"无法打开锁文件: " + std::system_category().message(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return std::optional<FileLock>{};
    return Error{"无法加锁: " + std::system_category().message(err)};
  }
  return std::optional<FileLock>{FileLock(fd)};
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace fennlow::platform
