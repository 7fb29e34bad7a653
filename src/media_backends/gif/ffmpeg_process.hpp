// One FFmpeg child of an animation export, started through the FFmpeg
// environment (the remembered executable) and the platform process layer
// (argument vector, no shell).
//
// Standard error is always drained on a thread of its own ("ffmpeg-drain")
// into a bounded tail, so FFmpeg can never block on a full pipe while the
// host writes frames to it; the tail goes into failure texts. With a
// progress callback, standard output carries FFmpeg's `-progress` lines,
// parsed on a second thread ("ffmpeg-progress").
//
// kill() may be called from any thread at any time (cancellation, the idle
// reaper): it and reaping take one mutex, so a reaped pid is never signalled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/result.hpp"
#include "platform/process.hpp"
#include "media_backends/gif/ffmpeg_args.hpp"

namespace fennlow::gif {

// One `-progress` report: frames output so far and the output position in
// seconds (-1 where FFmpeg does not know it yet).
struct FfmpegProgress {
  std::int64_t frame = -1;
  double out_time = -1;
  bool end = false;
};

struct ChildOptions {
  bool stdin_pipe = false;   // else standard input is closed (/dev/null)
  bool stdout_pipe = false;  // raw output read by the caller with read()
  // When set, standard output carries `-progress pipe:1` lines (the args
  // must ask for them, see with_progress); not with stdout_pipe.
  std::function<void(const FfmpegProgress&)> on_progress;
};

class FfmpegProcess {
 public:
  // Starts FFmpeg with `args`. The error is the system's text.
  static Result<std::shared_ptr<FfmpegProcess>> start(const Args& args, ChildOptions options);
  ~FfmpegProcess();  // kills and reaps a child still running
  FfmpegProcess(const FfmpegProcess&) = delete;
  FfmpegProcess& operator=(const FfmpegProcess&) = delete;

  // Writes all bytes to standard input; the error is the system's text.
  Result<void> write(const std::uint8_t* data, std::size_t size);
  // Reads raw standard output; 0 at the end of the stream.
  Result<std::size_t> read(std::uint8_t* data, std::size_t size);
  void close_stdin();

  // Closes standard input, waits for standard error (and progress) to end,
  // then reaps the child. Safe to call again.
  platform::ExitStatus wait();
  void kill();

  // The last lines of standard error (at most about 4 KiB).
  std::string stderr_tail() const;

 private:
  FfmpegProcess() = default;
  void add_stderr_line(std::string line);

  std::unique_ptr<platform::Process> proc_;
  std::function<void(const FfmpegProgress&)> on_progress_;
  std::mutex reap_mu_;  // kill() vs reaping
  mutable std::mutex tail_mu_;
  std::string tail_;
  std::thread drain_thread_;
  std::thread progress_thread_;
  std::optional<platform::ExitStatus> status_;
};

// Parses `-progress` lines; calls back at each "progress=" line.
class ProgressParser {
 public:
  explicit ProgressParser(std::function<void(const FfmpegProgress&)> cb) : cb_(std::move(cb)) {}
  void feed(const char* data, std::size_t size);

 private:
  void line(const std::string& l);
  std::function<void(const FfmpegProgress&)> cb_;
  std::string pending_;
  FfmpegProgress current_;
};

}  // namespace fennlow::gif
