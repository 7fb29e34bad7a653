#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "shell/watchdog.hpp"

using namespace std::chrono_literals;
using fennlow::shell::LoadWatchdog;

namespace {

// Runs a watchdog with `delay`; `ready_after` (when set) raises the flag
// that long after start. Returns how often the timeout action ran once
// `observe` has passed.
int timeouts(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> ready_after,
             std::chrono::milliseconds observe) {
  std::atomic<bool> ready{false};
  std::atomic<int> fired{0};
  LoadWatchdog dog(delay, ready, [&] { fired++; });
  auto start = std::chrono::steady_clock::now();
  if (ready_after) {
    std::this_thread::sleep_until(start + *ready_after);
    ready = true;
  }
  std::this_thread::sleep_until(start + observe);
  return fired.load();
}

}  // namespace

TEST(LoadWatchdog, SamplesTheReadyFlagOnceAfterTheDelay) {
  // Ready well before the deadline (the "ready after 14 of 15 s" case).
  EXPECT_EQ(timeouts(300ms, 200ms, 600ms), 0);
  // Never ready: exactly one timeout.
  EXPECT_EQ(timeouts(150ms, std::nullopt, 600ms), 1);
  // Ready only after the sample: the timeout has happened and stays.
  EXPECT_EQ(timeouts(100ms, 300ms, 600ms), 1);
}

TEST(LoadWatchdog, StoppedBeforeTheDeadlineItNeverFires) {
  std::atomic<bool> ready{false};
  std::atomic<int> fired{0};
  auto start = std::chrono::steady_clock::now();
  {
    LoadWatchdog dog(10s, ready, [&] { fired++; });
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);  // no waiting out the delay
  EXPECT_EQ(fired, 0);
}
