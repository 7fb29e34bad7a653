// A running `fennlow --serve` for benchmarks that measure the real host over
// its transport, and readings of a process from /proc.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace fennlow::bench {

// A field of /proc/<pid>/status in KiB ("VmHWM:", "VmRSS:"); -1 if absent.
inline long status_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  }
  return -1;
}

// CPU seconds from /proc/<pid>/stat: the process's own (user + system), or
// with `children` those of its waited-for children.
inline double cpu_seconds(pid_t pid, bool children = false) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long long a = 0, b = 0;
  const int first = children ? 16 : 14;
  for (int i = 3; i <= first + 1 && rest >> field; ++i) {
    if (i == first) a = std::stoull(field);
    if (i == first + 1) b = std::stoull(field);
  }
  return static_cast<double>(a + b) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double load_average() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

struct ServeHost {
  pid_t pid = -1;
  std::uint16_t port = 0;
  std::string token;
};

// Starts `fennlow --serve` with its data folders in `home`, reads its URL and
// keeps draining its output so it never blocks on a full pipe.
inline ServeHost start_host(const std::string& exe, const std::string& home) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    execl(exe.c_str(), exe.c_str(), "--serve", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ServeHost h;
  h.pid = pid;
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    auto at = out.find("FENNLOW_URL=http://127.0.0.1:");
    if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
      std::string url = out.substr(at + 29, out.find('\n', at) - at - 29);
      h.port = static_cast<std::uint16_t>(std::stoi(url));
      h.token = url.substr(url.find("token=") + 6);
      break;
    }
  }
  if (fork() == 0) {
    while (read(fds[0], buf, sizeof buf) > 0) {
    }
    _exit(0);
  }
  close(fds[0]);
  return h;
}

inline void stop_host(const ServeHost& h) {
  kill(h.pid, SIGTERM);
  waitpid(h.pid, nullptr, 0);
}

}  // namespace fennlow::bench
