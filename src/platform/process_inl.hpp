#pragma once
#include <cerrno>
#include <string>
#include <unistd.h>

namespace fennlow::platform {

namespace detail {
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
    std::size_t pos;
    while ((pos = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      on_line(line);
      pending.erase(0, pos + 1);
    }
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
