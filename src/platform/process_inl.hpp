#pragma once
#include <cerrno>
#include <string>
#include <unistd.h>

namespace fennlow::platform {

namespace detail {
// Reads `fd` to its end, calling `on_line` for each line without its line
// break (a "\r" before it is removed too); a last unterminated line counts.
template <class F>
void for_each_line(int fd, F&& on_line) {
  if (fd < 0) return;
  std::string pending;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0, pos;
    while ((pos = pending.find('\n', start)) != std::string::npos) {
      std::string line = pending.substr(start, pos - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      on_line(line);
      start = pos + 1;
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) on_line(pending);
}
}  // namespace detail

template <class F>
void Process::for_each_stderr_line(F&& on_line) {
  detail::for_each_line(err_fd_, on_line);
}

template <class F>
void Process::for_each_stdout_line(F&& on_line) {
  detail::for_each_line(out_fd_, on_line);
}

}  // namespace fennlow::platform
