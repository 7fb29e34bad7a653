#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <system_error>
#include <string>
#include <vector>

#include "platform/file.hpp"

namespace fennlow::platform {

namespace {

Error last_error() { return Error{std::system_category().message(errno)}; }

}  // namespace

ReadableFile::ReadableFile(ReadableFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    size_ = other.size_;
    other.fd_ = -1;
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t> ReadableFile::read_at(std::uint64_t offset, void* buf, std::size_t n) const {
  for (;;) {
    ssize_t r = ::pread(fd_, buf, n, static_cast<off_t>(offset));
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) return last_error();
  }
}

Result<ReadableFile> open_regular_file(const std::string& path) {
  if (has_nul(path)) return Error{kNulInPath};
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of
  // waiting; the type check below then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  ReadableFile file;
  file.fd_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return last_error();
  if (S_ISDIR(st.st_mode)) return Error{std::system_category().message(EISDIR)};
  if (!S_ISREG(st.st_mode)) return Error{kNotRegularFile};
  // Regular files never block; plain blocking reads from here on.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  file.size_ = static_cast<std::uint64_t>(st.st_size);
  return file;
}

template <class Buffer>
Result<Buffer> read_regular_file(const std::string& path, std::uint64_t max_size) {
  auto file = open_regular_file(path);
  if (!file) return Error{file.error()};
  if (file->size() > max_size) return Error{kFileTooLarge};
  constexpr std::size_t kStep = 1 << 16;
  try {
    Buffer out;
    // One byte past the size shows the end without a second allocation.
    out.reserve(static_cast<std::size_t>(file->size()) + 1);
    // Read to the end whatever the size said: files can grow, and some
    // report 0; growth stops at `max_size`.
    std::uint64_t offset = 0;
    for (;;) {
      const std::size_t old = out.size();
      const std::size_t room = out.capacity() > old ? out.capacity() - old : kStep;
      out.resize(old + room);
      auto got = file->read_at(offset, out.data() + old, room);
      if (!got) return Error{got.error()};
      out.resize(old + *got);
      offset += *got;
      if (*got == 0) return out;
      if (offset > max_size) return Error{kFileTooLarge};
    }
  } catch (const std::bad_alloc&) {
    return Error{kFileTooLarge};
  } catch (const std::length_error&) {
    return Error{kFileTooLarge};
  }
}

template Result<std::string> read_regular_file(const std::string&, std::uint64_t);
template Result<std::vector<std::uint8_t>> read_regular_file(const std::string&, std::uint64_t);

}  // namespace fennlow::platform
