// Child processes. Programs are always started from an argument vector,
// never through a shell, so every element reaches the child as one argument.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

enum class Stdio { Inherit, Discard, Pipe };

struct ProcessOptions {
  Stdio in = Stdio::Discard;
  Stdio out = Stdio::Inherit;
  Stdio err = Stdio::Inherit;
  std::string working_dir;                        // empty: the host's current directory
  std::map<std::string, std::string> extra_env;   // added to (or replacing in) the host's environment
  // Run in a new session so the child is not killed with the host's
  // terminal and can be signalled as a group.
  bool new_session = false;
  // Send standard error to wherever standard output goes (one merged
  // stream, e.g. one pipe read line by line).
  bool err_to_out = false;
  // The child ends with the host: it is killed when the host dies in any way
  // (also SIGKILL or a crash), and end_children() kills it (with its group
  // when it has one) on an orderly exit. Off only for programs handed to the
  // desktop (a file opened in its viewer) and for a restart of the host.
  bool bound_to_host = true;
  // run_capture only: a child still running after this long is killed
  // (Output::timed_out). None: it may run for ever.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ExitStatus {
  // Exit code when the child exited normally, else -1.
  int code = -1;
  // Terminating signal (POSIX) when killed, else 0.
  int signal = 0;
  bool success() const { return code == 0; }
};

class Process {
 public:
  // Starts `argv[0]` (looked up on PATH when it has no slash) with `argv`.
  // Fails with the operating-system error text when the program cannot be
  // started (including "not found"). The caller owns the returned process.
  static Result<std::unique_ptr<Process>> start(const std::vector<std::string>& argv,
                                                const ProcessOptions& options);
  ~Process();  // does not kill; reaps in the background if still running
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int pid() const { return pid_; }

  // Pipes (valid only for Stdio::Pipe streams); -1 otherwise.
  int stdin_fd() const { return in_fd_; }
  void close_stdin();
  // Writes all of `data` to the child's standard input (blocking).
  bool write_stdin(const void* data, std::size_t size);

  // Non-blocking exit check.
  std::optional<ExitStatus> try_wait();
  ExitStatus wait();
  // Waits at most `timeout`; nullopt when still running.
  std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout);
  // Forceful kill (SIGKILL); harmless when already exited.
  void kill();
  // Forceful kill of the child's whole process group (the child must have
  // been started with `new_session`), so its own children die with it.
  // Harmless when the group is gone.
  void kill_group();

  // Reads piped stdout and stderr to the end concurrently (no deadlock on
  // large outputs), then waits for the exit.
  struct Output {
    std::string out;
    std::string err;
    ExitStatus status;
    bool timed_out = false;  // killed at the time limit
  };
  // With `limit`, a child still running after it is killed.
  Output communicate(std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // Reads standard error line by line until it closes, calling `on_line`
  // for each line without its line break. Used by long-lived children.
  template <class F>
  void for_each_stderr_line(F&& on_line);
  // The same for standard output (progress reports).
  template <class F>
  void for_each_stdout_line(F&& on_line);
  // Reads piped standard output: the bytes read, 0 at its end, or the
  // system's text of a read error. Retries interruptions.
  Result<std::size_t> read_stdout(void* data, std::size_t size);
  int stdout_fd() const { return out_fd_; }
  int stderr_fd() const { return err_fd_; }

 private:
  Process() = default;
  int pid_ = -1;
  int in_fd_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::optional<ExitStatus> status_;
};

// The identifier of the running process.
int current_process_id();

// Runs to completion with stdin closed and both outputs captured. Fails only
// when it cannot be started; a failing exit status is in the output.
Result<Process::Output> run_capture(const std::vector<std::string>& argv, const ProcessOptions& base = {});

// Starts a program and does not wait for it (used to open files, folders,
// links, and to start the host again). The child is reaped in the background
// and outlives the host.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// Kills every running child bound to the host (and the process group of
// those started in their own session). Called once on an orderly exit;
// a host that dies without calling it still takes its direct children with
// it.
void end_children();

}  // namespace fennlow::platform

#include "platform/process_inl.hpp"
