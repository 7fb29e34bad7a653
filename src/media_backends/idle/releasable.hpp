// A resource the idle monitor may unload, and the model holder that is one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace fennlow::manager {

using SteadyClock = std::chrono::steady_clock;
using Duration = SteadyClock::duration;
// Where "now" comes from; tests pass a clock they move by hand.
using Clock = std::function<SteadyClock::time_point()>;

inline Clock system_clock() {
  return [] { return SteadyClock::now(); };
}

// A duration in its short form: "10s", "60s", "1500ms".
std::string short_duration(Duration d);

class Releasable {
 public:
  virtual ~Releasable() = default;
  // Unloads the resource when it has been idle for at least `threshold`;
  // returns whether it did.
  virtual bool try_release(Duration threshold) = 0;
};

// Writes the two lines of an idle release; the holder drops its value between
// them.
void log_release_begin(const std::string& name, Duration threshold);
void log_release_done(const std::string& name);

// A named slot holding a loaded model, with the instant of its last use.
//
// Lock order: the slot, then `last_used`. Users refresh `last_used` with
// touch() before and after they take the slot, never while they wait for it.
template <class T>
class ModelHolder : public Releasable {
 public:
  explicit ModelHolder(std::string name, Clock clock = system_clock())
      : name_(std::move(name)), clock_(std::move(clock)), last_used_(clock_()) {}

  const std::string& name() const { return name_; }

  // Runs `f(std::unique_ptr<T>& slot)` with the slot locked for its whole run.
  template <class F>
  decltype(auto) with_slot(F&& f) {
    std::lock_guard lock(slot_mu_);
    return std::forward<F>(f)(slot_);
  }

  void touch() {
    std::lock_guard lock(used_mu_);
    last_used_ = clock_();
  }

  bool loaded() {
    std::lock_guard lock(slot_mu_);
    return slot_ != nullptr;
  }

  bool try_release(Duration threshold) override {
    std::lock_guard slot_lock(slot_mu_);
    if (!slot_) return false;
    {
      std::lock_guard used_lock(used_mu_);
      if (clock_() - last_used_ < threshold) return false;
    }
    log_release_begin(name_, threshold);
    slot_.reset();
    log_release_done(name_);
    return true;
  }

 private:
  std::string name_;
  Clock clock_;
  std::mutex slot_mu_;
  std::unique_ptr<T> slot_;
  std::mutex used_mu_;
  SteadyClock::time_point last_used_;
};

}  // namespace fennlow::manager
