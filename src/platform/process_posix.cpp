// POSIX implementation of the child-process facility (fork and execve; no
// shell).
#include "platform/process.hpp"
#include "platform/exec.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// The host's environment array; it is read when extra variables are merged, and it is passed as
// the child's envp as is when there are none.
extern char** environ;

namespace fennlow::platform {

namespace {

// A normal exit fills `code` and a fatal signal fills `signal`; any other status leaves both at
// their defaults.
ExitStatus decode_status(int raw) {
  ExitStatus s;
  if (WIFEXITED(raw)) {
    s.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    s.signal = WTERMSIG(raw);
  }
  return s;
}

// Setting the descriptor to -1 makes a second call do nothing, so cleanup, close_stdin and the
// destructor can all close the same field.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// Builds "KEY=VALUE" strings: the host's environment with `extra` applied.
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> out;
  // A host entry is dropped when `extra` has the same key, so an override appears once. For
  // example, host PATH=/bin with extra {PATH: /opt} yields a single PATH=/opt, added after the
  // host entries. An entry without '=' is taken whole as its key.
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    std::string key = entry.substr(0, eq);
    if (extra.count(key)) continue;
    out.push_back(std::move(entry));
  }
  // Extra entries follow the map's key order.
  for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
  return out;
}

// Children are forked by one thread that lives as long as the process: the
// kernel's parent-death signal follows the thread that forked, and the
// command threads come and go.
class Spawner {
 public:
  // The function-local static is initialised once, even under concurrent first calls, so exactly
  // one forking thread is ever started.
  static Spawner& get() {
    static Spawner* spawner = new Spawner();  // never destroyed: children may start during exit
    return *spawner;
  }

  // Blocks until the spawner thread has run `job`. The packaged_task carries any exception the job
  // throws out through done.get() to this caller.
  void run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    done.get();
  }

 private:
  // The detached thread loops forever. The wait predicate covers spurious wakeups and also a
  // notify that arrives before the thread starts waiting.
  Spawner() {
    std::thread([this] {
      for (;;) {
        std::packaged_task<void()> task;
        {
          std::unique_lock lock(mu_);
          cv_.wait(lock, [this] { return !jobs_.empty(); });
          task = std::move(jobs_.front());
          jobs_.pop_front();
        }
        task();
      }
    }).detach();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<void()>> jobs_;
};

// The running children bound to the host: pid -> has its own group.
std::mutex g_children_mu;
// Each value records whether the child called setsid, which tells end_children whether to signal
// the group (-pid) or the single pid.
std::map<int, bool> g_children;

// Called once a child is reaped, so that end_children does not signal a pid the kernel may already
// have handed to another process.
void forget_child(int pid) {
  std::lock_guard lock(g_children_mu);
  g_children.erase(pid);
}

// The places execve tries for `program`: itself when it names a path, else
// each folder of the host's PATH (the FFmpeg folder is prepended to it).
std::vector<std::string> exec_candidates(const std::string& program) {
  // A '/' anywhere makes `program` a path that is tried as is. Otherwise "/program" is appended to
  // each PATH entry, and an empty entry means the current folder. For example, PATH
  // "/usr/bin::/bin" with "tool" gives "/usr/bin/tool", "./tool" and "/bin/tool".
  if (program.find('/') != std::string::npos) return {program};
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/bin:/usr/bin";
  std::vector<std::string> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t colon = dirs.find(':', at);
    std::string dir = dirs.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return out;
}

// Runs in the forked child: only async-signal-safe calls until execve.
[[noreturn]] void become_child(const ProcessOptions& options, int parent, int status_fd, const int in_pipe[2],
                               const int out_pipe[2], const int err_pipe[2], const std::vector<char*>& candidates,
                               char* const* argv, char* const* envp) {
  // The status pipe is close-on-exec, so a successful execve closes it and the parent reads EOF. A
  // failure sends errno through it instead and then exits with 127.
  auto fail = [status_fd](int err) {
    while (::write(status_fd, &err, sizeof err) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  };
  if (options.bound_to_host) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(errno);
    if (::getppid() != parent) ::_exit(127);  // the host died before the line above
  }
  // setsid makes the child the leader of a new session and process group whose id is its pid.
  // kill_group and end_children rely on this when they signal -pid.
  if (options.new_session && ::setsid() < 0) fail(errno);
  sigset_t empty;
  // The signal mask survives fork and execve, and so does an ignored SIGPIPE. Resetting both gives
  // the program default signal behaviour, even though the host may block SIGINT/SIGTERM or ignore
  // SIGPIPE.
  sigemptyset(&empty);
  ::sigprocmask(SIG_SETMASK, &empty, nullptr);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &dfl, nullptr);

  // Discard puts /dev/null in place, read-only for stdin and write-only otherwise. Pipe duplicates
  // the child's end of the pipe. Any other mode keeps the inherited descriptor. The dup2 copies
  // lack close-on-exec, so only they survive exec, while the original pipe ends close.
  auto wire = [&](Stdio mode, int target, int pipe_end) {
    if (mode == Stdio::Discard) {
      int fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
      if (fd < 0 || ::dup2(fd, target) < 0) fail(errno);
      // If /dev/null landed on `target` itself because that slot was free, closing it would undo
      // the redirection.
      if (fd != target) ::close(fd);
    } else if (mode == Stdio::Pipe) {
      if (::dup2(pipe_end, target) < 0) fail(errno);
    }
  };
  wire(options.in, 0, in_pipe[0]);
  wire(options.out, 1, out_pipe[1]);
  // This duplicates the already wired stdout, so stdout must be wired before this step.
  if (options.err_to_out) {
    if (::dup2(1, 2) < 0) fail(errno);
  } else {
    wire(options.err, 2, err_pipe[1]);
  }
  // chdir runs before the exec attempts, so relative candidates such as "./tool" resolve against
  // working_dir.
  if (!options.working_dir.empty() && ::chdir(options.working_dir.c_str()) != 0) fail(errno);

  // As execvp: a missing or unusable candidate moves on to the next one;
  // "permission denied" wins over "not found" when nothing runs.
  int err = ENOENT;
  // Example: "/a/tool" fails with EACCES and "/b/tool" with ENOENT, so EACCES is reported. An
  // error such as ENOEXEC stops the search at once.
  for (char* path : candidates) {
    ::execve(path, argv, envp);
    if (errno == EACCES) err = EACCES;
    else if (errno != ENOENT && errno != ENOTDIR) {
      err = errno;
      break;
    }
  }
  fail(err);
  ::_exit(127);
}

}  // namespace

Result<std::unique_ptr<Process>> Process::start(const std::vector<std::string>& argv,
                                                const ProcessOptions& options) {
  // An empty argv or an empty program name is reported with ENOENT's text, and nothing is forked.
  if (argv.empty() || argv[0].empty()) return Error{std::strerror(ENOENT)};
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1}, status_pipe[2] = {-1, -1};
  auto cleanup = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe, status_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  // Only Pipe modes get a pipe. O_CLOEXEC keeps these ends out of any program exec'd elsewhere,
  // and the status pipe depends on it to signal a successful exec.
  auto make_pipe = [&](Stdio mode, int p[2]) {
    if (mode != Stdio::Pipe) return true;
    return ::pipe2(p, O_CLOEXEC) == 0;
  };
  if (!make_pipe(options.in, in_pipe) || !make_pipe(options.out, out_pipe) ||
      !make_pipe(options.err, err_pipe) || ::pipe2(status_pipe, O_CLOEXEC) != 0) {
    // errno is captured before cleanup, because the close calls could change it.
    Error error{std::strerror(errno)};
    cleanup();
    return error;
  }

  // Everything the child needs is built before the fork.
  std::vector<char*> cargv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  std::vector<std::string> env_strings;
  std::vector<char*> cenv;
  // Without extra_env the child gets the host environment unchanged.
  char** envp = environ;
  if (!options.extra_env.empty()) {
    env_strings = merged_environment(options.extra_env);
    for (auto& s : env_strings) cenv.push_back(s.data());
    cenv.push_back(nullptr);
    envp = cenv.data();
  }
  // `candidates` owns the strings that `ccandidates` points into, so both must stay alive until
  // the fork has happened.
  const std::vector<std::string> candidates = exec_candidates(argv[0]);
  std::vector<char*> ccandidates;
  for (const auto& c : candidates) ccandidates.push_back(const_cast<char*>(c.c_str()));

  pid_t pid = -1;
  int fork_error = 0;
  // Taken in the parent before forking, so the child can compare getppid against it.
  const pid_t parent = ::getpid();
  // Capturing by reference is valid because run() blocks until this job has finished.
  Spawner::get().run([&] {
    // Registered under the lock so that end_children() never misses a child
    // that is being started.
    std::lock_guard lock(g_children_mu);
    pid = ::fork();
    if (pid == 0) {
      become_child(options, parent, status_pipe[1], in_pipe, out_pipe, err_pipe, ccandidates, cargv.data(), envp);
    }
    if (pid < 0) {
      fork_error = errno;
      return;
    }
    // Only children bound to the host are recorded. The stored value says whether the child leads
    // its own group.
    if (options.bound_to_host) g_children[pid] = options.new_session;
  });
  if (pid < 0) {
    cleanup();
    return Error{std::strerror(fork_error)};
  }
  // The parent's copy of the write end must be closed, or the read below would never see EOF after
  // a successful exec.
  close_fd(status_pipe[1]);
  int exec_error = 0;
  ssize_t n;
  // A full int arrives when fail() reported errno; zero bytes mean execve succeeded and the
  // close-on-exec end closed.
  while ((n = ::read(status_pipe[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  // The child has already exited with 127, so it is reaped here to leave no zombie and is dropped
  // from the registry.
  if (n == static_cast<ssize_t>(sizeof exec_error)) {
    int raw;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    forget_child(pid);
    cleanup();
    return Error{std::strerror(exec_error)};
  }

  // The parent keeps stdin's write end and the read ends of stdout and stderr. It closes the
  // child's ends, so EOF arrives once the child side closes. Fields for modes other than Pipe stay
  // -1.
  std::unique_ptr<Process> p(new Process());
  p->pid_ = pid;
  close_fd(status_pipe[0]);
  close_fd(in_pipe[0]);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  p->in_fd_ = in_pipe[1];
  p->out_fd_ = out_pipe[0];
  p->err_fd_ = err_pipe[0];
  return p;
}

// Closing our pipe ends first means a child that keeps writing to them gets a broken pipe. A child
// never waited on is then reaped on a detached thread.
Process::~Process() {
  close_fd(in_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
  if (!status_ && pid_ > 0) {
    // Reap in the background so no zombie is left behind.
    int pid = pid_;
    std::thread([pid] {
      int raw;
      while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
      }
      forget_child(pid);
    }).detach();
  }
}

void Process::close_stdin() { close_fd(in_fd_); }

// Loops over partial writes. It returns false after close_stdin or on any error other than EINTR;
// with SIGPIPE ignored by the host, a reader that has gone away shows up as EPIPE here.
bool Process::write_stdin(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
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

// Returns 0 at end of stream. A closed or unset out_fd_ comes back as an error from read.
Result<std::size_t> Process::read_stdout(void* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(out_fd_, data, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return Error{std::strerror(errno)};
  }
}

// With WNOHANG, waitpid returns 0 while the child still runs, which leaves status_ empty. Once
// set, status_ is cached, so a reaped pid is never waited on again.
std::optional<ExitStatus> Process::try_wait() {
  if (status_) return status_;
  int raw = 0;
  pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) {
    status_ = decode_status(raw);
    forget_child(pid_);
  }
  return status_;
}

ExitStatus Process::wait() {
  if (status_) return *status_;
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  // If waitpid fails, a default ExitStatus is stored, so later calls return it without waiting.
  status_ = r == pid_ ? decode_status(raw) : ExitStatus{};
  forget_child(pid_);
  return *status_;
}

std::optional<ExitStatus> Process::wait_for(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The sleeps run 1, 2, 4, 8, 16 and then 32 ms each, so a result can come up to about 32 ms
  // after the child exits or the deadline passes.
  auto step = std::chrono::milliseconds(1);
  for (;;) {
    if (auto s = try_wait()) return s;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(step);
    if (step < std::chrono::milliseconds(20)) step *= 2;
  }
}

// Only before reaping: after that the pid may belong to an unrelated process.
void Process::kill() {
  if (!status_ && pid_ > 0) ::kill(pid_, SIGKILL);
}

// -pid_ addresses the process group whose id is pid_, which the child created when new_session was
// set.
void Process::kill_group() {
  // The group outlives a reaped leader while members remain; a group id is
  // never reused while it is in use.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
}

// stdin is closed first so a child reading input sees EOF. Both pipes are polled until each
// reaches EOF, and then the child is waited for.
Process::Output Process::communicate(std::optional<std::chrono::milliseconds> limit) {
  Output result;
  close_stdin();
  // Without a limit the deadline is never consulted.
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
    // After a timeout each poll waits at most 1 s, and a silent second ends reading.
    int wait_ms = result.timed_out ? 1000 : -1;
    if (limit && !result.timed_out) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // The wait is clamped to 0..60000 ms. For example, 90 s left polls for 60 s and then
      // recomputes; a passed deadline gives 0, so poll returns at once.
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
      // POLLHUP with no data left makes read return 0, which closes that descriptor; the loop ends
      // when both are closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      // The interrupted read is retried through the next poll.
      if (n < 0 && errno == EINTR) continue;
      bool is_out = fds[i].fd == out_fd_;
      if (n <= 0) {
        close_fd(is_out ? out_fd_ : err_fd_);
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  result.status = wait();
  return result;
}

int current_process_id() { return static_cast<int>(::getpid()); }

// stdin is discarded and both outputs are captured; time_limit becomes communicate's limit.
Result<Process::Output> run_capture(const std::vector<std::string>& argv, const ProcessOptions& base) {
  ProcessOptions options = base;
  options.in = Stdio::Discard;
  options.out = Stdio::Pipe;
  options.err = Stdio::Pipe;
  auto p = Process::start(argv, options);
  if (!p) return Error{p.error()};
  return (*p)->communicate(options.time_limit);
}

// execv does not search PATH, so argv[0] must be a path. The call returns only when the exec
// fails.
Result<void> replace_process(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ::execv(args[0], args.data());
  return Error{std::strerror(errno)};
}

// A new session, and no host binding, so neither end_children nor the host's death sends it
// SIGKILL. The Process is destroyed on return.
Result<void> spawn_detached(const std::vector<std::string>& argv) {
  ProcessOptions options;
  options.in = Stdio::Discard;
  options.out = Stdio::Discard;
  options.err = Stdio::Discard;
  options.new_session = true;
  options.bound_to_host = false;
  auto p = Process::start(argv, options);
  if (!p) return Error{p.error()};
  return {};  // the destructor reaps it in the background
}

// start holds the same lock across fork and registration, so a child is either already listed or
// not yet forked while this loop runs.
void end_children() {
  std::lock_guard lock(g_children_mu);
  for (const auto& [pid, own_group] : g_children) {
    ::kill(own_group ? -pid : pid, SIGKILL);
  }
}

}  // namespace fennlow::platform
