/*
 * Checks the two executors. SerialExecutor runs posted jobs on one thread in posting order, and
 * TaskPool still starts a new job while eight earlier jobs are blocked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "lib/runtime/executors.hpp"

using namespace fennlow;
using namespace std::chrono_literals;

// `seen` and `first` are not locked. The order check relies on every job running on the same
// single thread, one after another.
TEST(SerialExecutor, RunsJobsInOrderOnOneThread) {
  SerialExecutor ex("serial-test");
  std::vector<int> seen;
  std::promise<void> done;
  std::thread::id first;
  for (int i = 0; i < 100; ++i) {
    ex.post([&, i] {
      if (i == 0) first = std::this_thread::get_id();
      EXPECT_EQ(std::this_thread::get_id(), first);
      seen.push_back(i);
      if (i == 99) done.set_value();
    });
  }
  done.get_future().wait();
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

// release is set at the end so the eight spinning jobs can return before the pool is destroyed.
TEST(TaskPool, BlockedJobsNeverStarveNewOnes) {
  TaskPool pool("pool-test");
  std::atomic<bool> release{false};
  std::atomic<int> blocked{0};
  for (int i = 0; i < 8; ++i)
    pool.post([&] {
      ++blocked;
      while (!release) std::this_thread::sleep_for(1ms);
    });
  std::promise<void> ran;
  pool.post([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
  release = true;
}
