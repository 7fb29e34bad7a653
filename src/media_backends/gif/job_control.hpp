// Cancellation of one export: a flag and the FFmpeg children it must kill.
// The thread running the export owns the children; any other thread may
// cancel, which kills them so every blocking write, read and wait returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/result.hpp"
#include "media_backends/gif/ffmpeg_process.hpp"

namespace fennlow::gif {

inline constexpr const char* kCancelledText = "已取消";

// What every step of a cancelled export answers.
inline Error cancelled_error() { return Error{kCancelledText, ErrorKind::Cancelled}; }

// `e` as it stands when it says the export was cancelled, else `prefix`
// before its text.
inline Error unless_cancelled(const Error& e, const std::string& prefix) {
  return e.cancelled() ? e : e.with_text(prefix + e.text);
}

class JobControl {
 public:
  bool cancelled() const { return cancelled_.load(); }
  void cancel();
  // Adds a child; a child attached after cancel() is killed at once and
  // false is returned.
  bool attach(const std::shared_ptr<FfmpegProcess>& child);
  void detach(const std::shared_ptr<FfmpegProcess>& child);

 private:
  std::atomic<bool> cancelled_{false};
  std::mutex mu_;
  std::vector<std::shared_ptr<FfmpegProcess>> children_;
};

// Cancels `control` when `limit` passes before this goes out of scope, on a
// thread of its own ("job-deadline").
class JobDeadline {
 public:
  JobDeadline(std::shared_ptr<JobControl> control, std::chrono::milliseconds limit);
  ~JobDeadline();
  JobDeadline(const JobDeadline&) = delete;
  JobDeadline& operator=(const JobDeadline&) = delete;
  // Whether the limit passed (and the job was cancelled for it).
  bool expired() const { return expired_.load(); }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::atomic<bool> expired_{false};
  std::thread thread_;
};

}  // namespace fennlow::gif
