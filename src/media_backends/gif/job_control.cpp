/*
 * Two cancellation helpers. JobControl raises its flag and kills every attached FFmpeg child under
 * one mutex, so a child attached at the same moment is either in the list when cancel walks it or
 * sees the flag and is killed at once. JobDeadline runs a thread that cancels the control unless
 * its destructor signals first.
 */
#include "media_backends/gif/job_control.hpp"

#include <algorithm>

#include "platform/thread_name.hpp"

namespace fennlow::gif {

void JobControl::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  for (auto& c : children_) c->kill();
}

bool JobControl::attach(const std::shared_ptr<FfmpegProcess>& child) {
  std::lock_guard lock(mu_);
  if (cancelled_) {
    child->kill();
    return false;
  }
  children_.push_back(child);
  return true;
}

void JobControl::detach(const std::shared_ptr<FfmpegProcess>& child) {
  std::lock_guard lock(mu_);
  children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
}

JobDeadline::JobDeadline(std::shared_ptr<JobControl> control, std::chrono::milliseconds limit) {
  thread_ = std::thread([this, control = std::move(control), limit] {
    platform::set_thread_name("job-deadline");
    std::unique_lock lock(mu_);
    // The predicate form returns true when the destructor set done_, and the thread then leaves
    // without cancelling. It returns false only on timeout.
    if (cv_.wait_for(lock, limit, [&] { return done_; })) return;
    expired_ = true;
    control->cancel();
  });
}

JobDeadline::~JobDeadline() {
  {
    std::lock_guard lock(mu_);
    // done_ is set under the mutex so the waiting thread cannot miss the notification between its
    // check and its wait.
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

}  // namespace fennlow::gif
