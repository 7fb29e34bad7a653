// POSIX implementation of the child-process facility (posix_spawn; no shell).
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

extern char** environ;

namespace fennlow::platform {

namespace {

// A status that is neither a normal exit nor a signal death keeps code -1 and signal 0.
ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// Resetting to -1 makes a second close, from cleanup or the destructor, do nothing.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Builds "KEY=VALUE" strings: the host's environment with `extra` applied.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  // Host variables whose key is in extra are dropped, then every extra pair is appended in key
  // order, so an extra value replaces the host's instead of appearing twice.
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    std::string key = entry.substr(0, eq);
    if (extra.count(key)) continue;
    out.push_back(std::move(entry));
  }
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

}  // namespace

Result<std::unique_ptr<Process>> Process::start(const std::vector<std::string>& argv,
                                                const ProcessOptions& options) {
  // An empty argv or program name fails with the same text as a program that is not found.
  if (argv.empty() || argv[0].empty()) return Error{std::strerror(ENOENT)};
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  auto make_pipe = [&](Stdio mode, int p[2]) {
    if (mode != Stdio::Pipe) return true;
    // O_CLOEXEC keeps pipe ends out of every child; the dup2 actions below give this child copies
    // without the flag on its standard descriptors.
    return ::pipe2(p, O_CLOEXEC) == 0;
  };
  if (!make_pipe(options.in, in_pipe) || !make_pipe(options.out, out_pipe) ||
      !make_pipe(options.err, err_pipe)) {
    Error error{std::strerror(errno)};
    cleanup();
    return error;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Inherit adds no action, Discard opens /dev/null (read-only for stdin, write-only otherwise),
  // and Pipe copies the child's end onto the target descriptor.
  auto wire = [&](Stdio mode, int target, int pipe_end) {
    switch (mode) {
      case Stdio::Inherit:
        break;
      case Stdio::Discard:
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case Stdio::Pipe:
        posix_spawn_file_actions_adddup2(&actions, pipe_end, target);
        break;
    }
  };
  wire(options.in, 0, in_pipe[0]);
  wire(options.out, 1, out_pipe[1]);
  if (options.err_to_out) {
    // File actions run in order, so this copies descriptor 1 after it was wired, sending standard
    // error wherever standard output goes.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    wire(options.err, 2, err_pipe[1]);
  }
  if (!options.working_dir.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  }

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with no blocked signals and SIGPIPE at its default action, even if the host
  // blocks or ignores it.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty_mask, default_signals;
  sigemptyset(&empty_mask);
  sigemptyset(&default_signals);
  sigaddset(&default_signals, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty_mask);
  posix_spawnattr_setsigdefault(&attr, &default_signals);
  if (options.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  std::vector<std::string> env_strings;
  std::vector<char*> cenv;
  char** envp = environ;
  // Without extra variables the host's environ is passed as is; otherwise env_strings owns the
  // merged strings until posix_spawnp returns.
  if (!options.extra_env.empty()) {
    env_strings = merged_environment(options.extra_env);
    for (auto& s : env_strings) cenv.push_back(s.data());
    cenv.push_back(nullptr);
    envp = cenv.data();
  }

  pid_t pid = -1;
  // posix_spawnp searches the PATH of the *host* environment, which is what
  // callers expect (the FFmpeg folder is prepended to the host's PATH).
  int rc = ::posix_spawnp(&pid, cargv[0], &actions, &attr, cargv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp reports its error in rc, not errno.
  if (rc != 0) {
    cleanup();
    return Error{std::strerror(rc)};
  }

  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  // Closing the child's ends here lets reads of stdout and stderr end once the child exits;
  // unpiped streams leave -1 in the fields.
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  p->in_fd_ = in_pipe[1];
  p->out_fd_ = out_pipe[0];
  p->err_fd_ = err_pipe[0];
  return p;
}

Process::~Process() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  // A collected status needs no reaping; otherwise a detached thread waits for the pid, retrying
  // interrupted waits, so the object may go first.
  if (!status_ && pid_ > 0) {
    // Reap in the background so no zombie is left behind.
    int pid = pid_;
    std::thread([pid] {
      int raw;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
}

void Process::close_stdin() { close_fd(in_fd_); }

bool Process::write_stdin(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Checked inside the loop so a closed stdin returns false; a short write continues from where
    // it stopped.
    if (in_fd_ < 0) return false;
    ssize_t n = ::write(in_fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Result<std::size_t> Process::read_stdout(void* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(out_fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return Error{std::strerror(errno)};
  }
}

std::optional<ExitStatus> Process::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  // Only a reap of this child sets the status; 0 (still running) or an error leaves it unset, so
  // try_wait can be called again.
  if (r == pid_) status_ = decode_status(raw);
  return status_;
}

ExitStatus Process::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
  return *status_;
}

std::optional<ExitStatus> Process::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The sleep doubles 1, 2, 4, 8, 16, 32 ms and stays at 32, so quick exits are seen soon; nullopt
  // may come up to one sleep after the deadline.
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(step);
    if (step < std::chrono::milliseconds(20)) step *= 2;
  }
}

void Process::kill() {
  // Once the status is known the pid may belong to another process, so no signal is sent then.
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

void Process::kill_group() {
  // The group outlives a reaped leader while members remain; a group id is
  // never reused while it is in use.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

Process::Output Process::communicate(std::optional<std::chrono::milliseconds> limit) {
  Output result;
  close_stdin();
  const auto deadline = std::chrono::steady_clock::now() + limit.value_or(std::chrono::milliseconds(0));
  pollfd fds[2];
  int count = 0;
  auto reset = [&] {
    count = 0;
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
  };
  char buf[65536];
  for (reset(); count > 0; reset()) {
    // Before a timeout, poll waits without end or up to the time left, capped at 60 s; after the
    // kill it waits 1 s per round, and a silent second closes both pipes.
    int wait_ms = result.timed_out ? 1000 : -1;
    if (limit && !result.timed_out) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = static_cast<int>(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 60000)));
    }
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) {
      if (result.timed_out) {
        close_fd(out_fd_);
        close_fd(err_fd_);
        break;
      }
      if (limit && std::chrono::steady_clock::now() >= deadline) {
        // The pipes end with the child (unless it handed them on: then
        // stop reading).
        result.timed_out = true;
        kill();
      }
      continue;
    }
    for (int i = 0; i < count; ++i) {
      // POLLHUP or POLLERR also leads to a read, which returns 0 or fails and closes that stream;
      // reset then leaves it out of the next poll.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      bool is_out = fds[i].fd == out_fd_;
      if (n <= 0) {
        close_fd(is_out ? out_fd_ : err_fd_);
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  // The wait comes only after both pipes are closed, so the child cannot block on a full pipe
  // while the host waits.
  result.status = wait();
  return result;
}

int current_process_id() { return static_cast<int>(::getpid()); }

Result<Process::Output> run_capture(const std::vector<std::string>& argv, const ProcessOptions& base) {
  // Only the three stream modes are forced; time_limit from the caller reaches communicate.
  ProcessOptions options = base;
  options.in = Stdio::Discard;
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto p = Process::start(argv, options);
  if (!p) return Error{p.error()};
  return (*p)->communicate(options.time_limit);
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.in = Stdio::Discard;
  options.out = Stdio::Discard;
  options.err = Stdio::Discard;
  // A new session detaches the child from the host's terminal.
  options.new_session = true;
  auto p = Process::start(argv, options);
  if (!p) return Error{p.error()};
  return {};  // the destructor reaps it in the background
}

}  // namespace fennlow::platform
