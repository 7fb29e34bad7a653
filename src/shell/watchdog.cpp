/*
 * Runs a one-shot load timeout. The constructor starts a thread that waits out the delay on a
 * condition variable, samples the ready flag once, and calls the action when the flag is still
 * false. The destructor sets cancelled_ under the mutex, wakes the waiter and joins, so the action
 * never starts after an early destruction.
 */
#include "shell/watchdog.hpp"

#include "lib/runtime/executors.hpp"
#include "platform/thread_name.hpp"

namespace fennlow::shell {

LoadWatchdog::LoadWatchdog(std::chrono::milliseconds delay, const std::atomic<bool>& ready,
                           std::function<void()> on_timeout)
    : ready_(ready), on_timeout_(std::move(on_timeout)) {
  // The thread starts in the constructor body, after every member is initialised, so run() sees a
  // complete object.
  thread_ = std::thread([this, delay] { run(delay); });
}

LoadWatchdog::~LoadWatchdog() {
  {
    std::lock_guard lock(mu_);
    // cancelled_ is set under mu_, so the waiter cannot check it and then fall asleep past the
    // notification.
    cancelled_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LoadWatchdog::run(std::chrono::milliseconds delay) {
  platform::set_thread_name("load-watchdog");
  {
    std::unique_lock lock(mu_);
    // wait_for with a predicate rechecks after spurious wakeups. It returns true only when
    // cancelled; false means the delay ran out.
    if (cv_.wait_for(lock, delay, [this] { return cancelled_; })) return;
  }
  // The flag is sampled after the lock is released, and only once. A ready flag raised later has
  // no effect once the action has run.
  if (ready_.load()) return;
  on_timeout_();
}

}  // namespace fennlow::shell
