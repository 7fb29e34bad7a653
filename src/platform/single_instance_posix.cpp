// Lock file (flock) and a Unix-domain socket in a private folder. Only
// connections from the same user are served.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/single_instance.hpp"

namespace fennlow::platform {

namespace fs = std::filesystem;

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr char kSocketName[] = "instance.sock";
// The hand-over: "activate\n", one "open <path>\n" per file, then an empty
// line.
constexpr char kActivate[] = "activate\n";
constexpr std::string_view kOpen = "open ";
constexpr std::size_t kMaxHandover = 64 * 1024;
constexpr auto kConnectPatience = std::chrono::seconds(5);

std::string os_error(int err) { return std::system_category().message(err); }

bool make_address(const fs::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Waits up to `ms` for `fd` to become readable.
bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    int r = ::poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

// Connects to the running instance and asks it to come forward. The running
// instance may still be starting (lock taken, socket not yet listening), so
// connecting is retried for a few seconds.
Result<void> ask_running_instance(const fs::path& socket_path, const std::vector<std::string>& files) {
  std::string message = kActivate;
  for (const auto& f : files) {
    // A name with a line break cannot travel in this message; it is left out.
    if (f.find('\n') != std::string::npos) continue;
    if (message.size() + kOpen.size() + f.size() + 2 > kMaxHandover) break;
    message.append(kOpen).append(f).push_back('\n');
  }
  message.push_back('\n');
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) return Error{"套接字路径过长: " + socket_path.string()};
  auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Error{os_error(errno)};
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      bool ok = ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(message.size());
      char reply[8] = {};
      ok = ok && wait_readable(fd, 3000) && ::recv(fd, reply, sizeof reply - 1, 0) > 0;
      ::close(fd);
      if (!ok) return Error{"正在运行的实例没有应答"};
      return {};
    }
    int err = errno;
    ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) {
      return Error{"无法联系正在运行的实例: " + os_error(err)};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

SingleInstance::SingleInstance(fs::path folder) : folder_(std::move(folder)) {}

SingleInstance::~SingleInstance() { release(); }

fs::path SingleInstance::default_folder() {
  if (auto runtime = platform::get_env("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) {
    return fs::path(*runtime) / platform::kAppIdentifier;
  }
  if (auto data = platform::app_data_dir()) return *data / "run";
  return fs::temp_directory_path() / (std::string(platform::kAppIdentifier) + "-" +
                                      std::to_string(::getuid()));
}

Result<Claim> SingleInstance::claim(const std::vector<std::string>& files) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) {
    return Error{"无法创建实例目录: " + ec.message()};
  }
  ::chmod(folder_.c_str(), 0700);

  const fs::path lock_path = folder_ / kLockName;
  lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0) {
    return Error{"无法打开实例锁: " + os_error(errno)};
  }
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd_);
    lock_fd_ = -1;
    if (err != EWOULDBLOCK) {
      return Error{"无法获取实例锁: " + os_error(err)};
    }
    if (auto asked = ask_running_instance(folder_ / kSocketName, files); !asked) return Error{asked.error()};
    return Claim::HandedOver;
  }

  // We hold the lock, so any socket file left here is stale.
  const fs::path socket_path = folder_ / kSocketName;
  ::unlink(socket_path.c_str());
  sockaddr_un addr;
  if (!make_address(socket_path, addr)) {
    release();
    return Error{"套接字路径过长: " + socket_path.string()};
  }
  listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 8) != 0) {
    Error error{"无法监听实例套接字: " + os_error(errno)};
    release();
    return error;
  }
  return Claim::Primary;
}

bool SingleInstance::accept_handover(std::vector<std::string>* files) {
  if (listen_fd_ < 0) return false;
  int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  bool activate = false;
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::getuid() &&
      wait_readable(fd, 1000)) {
    // Until the empty line, the peer closing, a pause or the size bound.
    std::string message;
    char buf[4096];
    while (message.size() < kMaxHandover && !message.ends_with("\n\n")) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      message.append(buf, static_cast<std::size_t>(n));
      if (!message.ends_with("\n\n") && !wait_readable(fd, 1000)) break;
    }
    activate = message.starts_with(kActivate);
    if (activate && files) {
      std::size_t pos = sizeof kActivate - 1;
      while (pos < message.size()) {
        const std::size_t end = message.find('\n', pos);
        if (end == std::string::npos) break;
        std::string_view line(message.data() + pos, end - pos);
        if (line.starts_with(kOpen) && line.size() > kOpen.size()) files->emplace_back(line.substr(kOpen.size()));
        pos = end + 1;
      }
    }
    if (activate) ::send(fd, "ok\n", 3, MSG_NOSIGNAL);
  }
  ::close(fd);
  return activate;
}

void SingleInstance::release() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink((folder_ / kSocketName).c_str());
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // closing drops the flock
    lock_fd_ = -1;
  }
}

}  // namespace fennlow::platform
