#include "core/file/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file/path_parts.hpp"

namespace fennlow::file {

namespace {

Error last_error() { return Error{std::error_code(errno, std::system_category()).message()}; }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting a failed close (data not written).
  Result<void> close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) return last_error();
    return {};
  }

 private:
  int fd_;
};

}  // namespace

template <class Buffer>
Result<Buffer> read_whole_file(const std::string& path) {
  Buffer out;
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return last_error();
  constexpr std::size_t kStep = 1 << 16;
  std::size_t expected = 0;
  struct stat st {};
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    expected = static_cast<std::size_t>(st.st_size);
  }
  out.reserve(expected + kStep);
  // Read to the end whatever the size said: files can grow, and some report 0.
  for (;;) {
    const std::size_t old = out.size();
    const std::size_t room = std::max(expected > old ? expected - old : 0, kStep);
    out.resize(old + room);
    ssize_t n = ::read(fd.get(), out.data() + old, room);
    if (n < 0) {
      out.resize(old);
      if (errno == EINTR) continue;
      return last_error();
    }
    out.resize(old + static_cast<std::size_t>(n));
    if (n == 0) return out;
  }
}

template Result<std::string> read_whole_file(const std::string&);
template Result<std::vector<std::uint8_t>> read_whole_file(const std::string&);

Result<void> write_whole_file(const std::string& path, const void* data, std::size_t size) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return last_error();
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return fd.close();
}

Result<void> ensure_parent_dir(std::string_view path) {
  auto parent = parent_of(path);
  if (!parent || parent->empty()) return {};
  std::error_code ec;
  if (std::filesystem::exists(*parent, ec)) return {};
  std::filesystem::create_directories(*parent, ec);
  if (ec) return Error{ec.message()};
  return {};
}

}  // namespace fennlow::file
