/*
 * Runs one FFmpeg child and collects what it prints while the caller writes frames to it or reads
 * its output. start() launches the child and, through a raw pointer to the object, a thread that
 * keeps the last standard-error lines, plus a progress thread when a callback is set. wait()
 * closes standard input, joins both threads, then polls for the exit status and caches it. kill()
 * and the polling share reap_mu_, and the destructor kills and reaps any child whose status was
 * never taken, so no thread outlives the object.
 */
#include "media_backends/gif/ffmpeg_process.hpp"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "core/ffmpeg_env/runner.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/thread_name.hpp"

namespace fennlow::gif {

namespace {
// Target size of the kept tail; add_stderr_line lets the buffer reach four times this before
// trimming, so it is not cut on every line.
constexpr std::size_t kTailKeep = 4096;
}

Result<std::shared_ptr<FfmpegProcess>> FfmpegProcess::start(const Args& args, ChildOptions options) {
  platform::ProcessOptions po;
  po.in = options.stdin_pipe ? platform::Stdio::Pipe : platform::Stdio::Discard;
  po.out = (options.stdout_pipe || options.on_progress) ? platform::Stdio::Pipe : platform::Stdio::Discard;
  po.err = platform::Stdio::Pipe;
  auto proc = platform::Process::start(ffmpeg_env::ffmpeg_argv(args), po);
  if (!proc) return Error{proc.error()};

  std::shared_ptr<FfmpegProcess> self(new FfmpegProcess());
  self->proc_ = std::move(*proc);
  self->on_progress_ = std::move(options.on_progress);
  FfmpegProcess* p = self.get();
  p->drain_thread_ = std::thread([p] {
    platform::set_thread_name("ffmpeg-drain");
    p->proc_->for_each_stderr_line([p](const std::string& line) { p->add_stderr_line(line); });
  });
  if (p->on_progress_) {
    p->progress_thread_ = std::thread([p] {
      platform::set_thread_name("ffmpeg-progress");
      // The parser lives on this thread, so the callback runs here, not on the caller's thread.
      ProgressParser parser(p->on_progress_);
      p->proc_->for_each_stdout_line([&](const std::string& line) {
        parser.feed(line.data(), line.size());
        // feed() handles a line only once it sees '\n', so one is fed after each line.
        parser.feed("\n", 1);
      });
    });
  }
  return self;
}

FfmpegProcess::~FfmpegProcess() {
  if (!status_) {
    kill();
    wait();
  }
}

void FfmpegProcess::add_stderr_line(std::string line) {
  // Status lines end in '\r' and overwrite each other: keep the last one.
  if (auto cr = line.rfind('\r'); cr != std::string::npos) line.erase(0, cr + 1);
  // A line that ends in '\r' is empty after the erase and is dropped.
  if (line.empty()) return;
  std::lock_guard lock(tail_mu_);
  tail_ += line;
  tail_ += '\n';
  // Once above 16384 bytes, only the last 4096 are kept; the cut may fall mid-line, which
  // stderr_tail() skips past.
  if (tail_.size() > 4 * kTailKeep) tail_.erase(0, tail_.size() - kTailKeep);
}

std::string FfmpegProcess::stderr_tail() const {
  std::lock_guard lock(tail_mu_);
  if (tail_.size() <= kTailKeep) return tail_;
  std::size_t from = tail_.size() - kTailKeep;
  // Starts at the next line boundary so the text does not begin mid-line; with no later newline it
  // starts at the cut.
  if (auto nl = tail_.find('\n', from); nl != std::string::npos) from = nl + 1;
  return tail_.substr(from);
}

Result<void> FfmpegProcess::write(const std::uint8_t* data, std::size_t size) {
  // Cleared so that a failed write that sets no errno reports EPIPE rather than a stale error.
  errno = 0;
  if (proc_->write_stdin(data, size)) return {};
  return Error{std::strerror(errno ? errno : EPIPE)};
}

Result<std::size_t> FfmpegProcess::read(std::uint8_t* data, std::size_t size) {
  return proc_->read_stdout(data, size);
}

void FfmpegProcess::close_stdin() { proc_->close_stdin(); }

platform::ExitStatus FfmpegProcess::wait() {
  if (status_) return *status_;
  // FFmpeg ends only after its input ends; without this, an encoder fed on standard input never
  // exits and the joins below never return.
  proc_->close_stdin();
  // Both pipes end when the child exits (FFmpeg starts no children of its own).
  if (drain_thread_.joinable()) drain_thread_.join();
  if (progress_thread_.joinable()) progress_thread_.join();
  // Polls at 200, 400, 800 µs and so on, doubling up to 12.8 ms, then stays there.
  auto step = std::chrono::microseconds(200);
  for (;;) {
    {
      std::lock_guard lock(reap_mu_);
      if (auto s = proc_->try_wait()) {
        status_ = *s;
        return *s;
      }
    }
    std::this_thread::sleep_for(step);
    if (step < std::chrono::milliseconds(10)) step *= 2;
  }
}

void FfmpegProcess::kill() {
  std::lock_guard lock(reap_mu_);
  proc_->kill();
}

void ProgressParser::feed(const char* data, std::size_t size) {
  pending_.append(data, size);
  std::size_t pos;
  while ((pos = pending_.find('\n')) != std::string::npos) {
    // Each complete line is handled; a partial one stays in pending_ for the next feed.
    line(pending_.substr(0, pos));
    pending_.erase(0, pos + 1);
  }
}

void ProgressParser::line(const std::string& l) {
  const auto eq = l.find('=');
  if (eq == std::string::npos) return;
  const std::string key = l.substr(0, eq);
  const std::string value = l.substr(eq + 1);
  if (key == "frame") {
    current_.frame = std::strtoll(value.c_str(), nullptr, 10);
  } else if (key == "out_time_us") {
    char* end = nullptr;
    const long long us = std::strtoll(value.c_str(), &end, 10);
    // "1500000" gives 1.5 s; "N/A" parses no digits and gives -1.
    current_.out_time = (end != value.c_str() && us >= 0) ? double(us) / 1e6 : -1;
  } else if (key == "progress") {
    // Fields are not reset between reports, so a field missing from a block keeps its last value.
    current_.end = value == "end";
    if (cb_) cb_(current_);
  }
}

}  // namespace fennlow::gif
