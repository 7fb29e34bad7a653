#pragma once
#include <string>
#include <unistd.h>

namespace fennlow::platform {

template <class F>
void Process::for_each_stderr_line(F&& on_line) {
  if (err_fd_ < 0) return;
  std::string pending;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(err_fd_, buf, sizeof buf);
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

}  // namespace fennlow::platform
