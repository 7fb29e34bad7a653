/*
 * Tests FileLock against a separate process running the flock utility. A lock held by a live child
 * cannot be taken. It becomes free once that child is killed and reaped. A lock held here makes
 * the utility's non-blocking try fail, and releasing it lets the try succeed. A lock file in a
 * missing folder gives an error.
 */
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/file_lock.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace fennlow::platform;
using namespace std::chrono_literals;

// Another process (util-linux flock) holds and tries the same lock file.
TEST(FileLock, HeldByALiveProcessOnlyAndFreedWhenItIsKilled) {
  const fs::path dir = fs::temp_directory_path() / ("fennlow-lock-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path path = dir / "a.lock";

  auto holder = Process::start({"flock", "-o", path.string(), "sleep", "30"}, {});
  ASSERT_TRUE(holder) << holder.error();
  // Wait until the other process holds it (it waits out our probes).
  std::optional<FileLock> mine;
  // Polls up to 100 times, 20 ms apart (about 2 s), until a non-blocking probe fails, which shows
  // the holder now owns the lock.
  for (int i = 0; i < 100; ++i) {
    auto probe = run_capture({"flock", "-n", path.string(), "true"});
    ASSERT_TRUE(probe) << probe.error();
    if (!probe->status.success()) break;
    std::this_thread::sleep_for(20ms);
  }
  // A lock owned by someone else comes back as success holding an empty optional, not as an error.
  auto taken = FileLock::try_take(path);
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_FALSE(taken->has_value()) << "a live owner's lock was taken";

  (*holder)->kill();
  (*holder)->wait();
  taken = FileLock::try_take(path);
  ASSERT_TRUE(taken) << taken.error();
  ASSERT_TRUE(taken->has_value()) << "a dead owner's lock was not freed";
  mine = std::move(*taken);

  auto other = run_capture({"flock", "-n", path.string(), "true"});
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->status.success()) << "another process got the lock this one holds";
  mine.reset();
  other = run_capture({"flock", "-n", path.string(), "true"});
  ASSERT_TRUE(other);
  EXPECT_TRUE(other->status.success()) << "the lock stayed after its release";

  auto bad = FileLock::try_take(dir / "missing-folder" / "x.lock");
  EXPECT_FALSE(bad);
  fs::remove_all(dir);
}
