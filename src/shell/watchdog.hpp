// The load watchdog: once started it waits a fixed delay, samples the ready
// flag exactly once and, when the page has not announced itself, calls the
// timeout action. A ready event that comes after the sample changes nothing.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace fennlow::shell {

inline constexpr std::chrono::seconds kLoadTimeout{15};

class LoadWatchdog {
 public:
  // Starts waiting at once on its own thread. `on_timeout` runs on that
  // thread.
  LoadWatchdog(std::chrono::milliseconds delay, const std::atomic<bool>& ready,
               std::function<void()> on_timeout);
  // Stops waiting (without calling the action) and joins.
  ~LoadWatchdog();
  LoadWatchdog(const LoadWatchdog&) = delete;
  LoadWatchdog& operator=(const LoadWatchdog&) = delete;

 private:
  void run(std::chrono::milliseconds delay);

  const std::atomic<bool>& ready_;
  std::function<void()> on_timeout_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::thread thread_;
};

}  // namespace fennlow::shell
