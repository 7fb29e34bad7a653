#include "media_backends/gif/job_control.hpp"

#include <algorithm>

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

}  // namespace fennlow::gif
