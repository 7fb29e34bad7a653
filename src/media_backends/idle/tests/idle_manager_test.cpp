/*
 * Tests IdleManager against ModelHolder with a clock moved by hand. Holders are loaded and
 * registered, the clock is advanced, and each test checks what tick() returns, what it prints to
 * stdout and whether loaded() still holds. One test runs the real monitor thread.
 */
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "media_backends/idle/idle_manager.hpp"

using namespace std::chrono_literals;
using fennlow::manager::IdleManager;
using fennlow::manager::ModelHolder;
using fennlow::manager::SteadyClock;

namespace {

// A clock the test moves by hand.
struct FakeClock {
  // Shared, so every Clock made by fn() sees later advance() calls. The count is in steady_clock
  // ticks and starts at 0.
  std::shared_ptr<std::atomic<SteadyClock::rep>> ticks = std::make_shared<std::atomic<SteadyClock::rep>>(0);
  fennlow::manager::Clock fn() const {
    auto t = ticks;
    return [t] { return SteadyClock::time_point(SteadyClock::duration(t->load())); };
  }
  void advance(SteadyClock::duration d) { *ticks += d.count(); }
};

struct Model {
  int id = 0;
};

std::shared_ptr<ModelHolder<Model>> loaded_holder(const char* name, const FakeClock& clock) {
  auto h = std::make_shared<ModelHolder<Model>>(name, clock.fn());
  h->with_slot([](std::unique_ptr<Model>& slot) { slot = std::make_unique<Model>(); });
  // Sets last use to the fake clock's current time, so idle time counts from here.
  h->touch();
  return h;
}

}  // namespace

TEST(IdleManager, ReleasesAModelIdleForTheThresholdWithTwoLines) {
  FakeClock clock;
  IdleManager idle;  // 10 s poll, 60 s threshold
  auto holder = loaded_holder("BiRefNet", clock);
  idle.add(holder);

  // 59 s is below the 60 s threshold. At 60 s, try_release's `< threshold` test is false and the
  // model is released, so the limit is inclusive.
  clock.advance(59s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle.tick(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(holder->loaded());

  clock.advance(1s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle.tick(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "❄️  [IdleManager] 资源 [BiRefNet] 已闲置超过 60s，正在自动卸载以释放资源...\n"
            "✅ [IdleManager] [BiRefNet] 已完全释放。\n");
  EXPECT_FALSE(holder->loaded());

  // An empty slot is left alone, silently.
  clock.advance(600s);
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle.tick(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(IdleManager, UseRestartsTheIdleTime) {
  FakeClock clock;
  IdleManager idle;
  auto used = loaded_holder("used", clock);
  auto unused = loaded_holder("unused", clock);
  idle.add(used);
  idle.add(unused);

  clock.advance(50s);
  used->touch();
  // touch() restarted `used` at 50 s. `unused` was last touched at 0.
  clock.advance(20s);  // used: 20 s idle, unused: 70 s
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle.tick(), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[unused]"), std::string::npos);
  EXPECT_EQ(out.find("[used]"), std::string::npos);
  EXPECT_TRUE(used->loaded());
  EXPECT_FALSE(unused->loaded());
}

TEST(IdleManager, MonitorThreadAnnouncesItselfAndTicksAtOnce) {
  FakeClock clock;
  auto holder = loaded_holder("BiRefNet", clock);
  // Already 61 s idle, so the tick start() makes at once releases it without waiting for the 10 s
  // poll.
  clock.advance(61s);
  testing::internal::CaptureStdout();
  {
    IdleManager idle;
    idle.add(holder);
    idle.start();
    // Waits at most 200 × 5 ms = 1 s for the release.
    for (int i = 0; i < 200 && holder->loaded(); ++i) std::this_thread::sleep_for(5ms);
    idle.stop();
  }
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(holder->loaded());
  // rfind from position 0 can only match at 0, so this checks that the output begins with the
  // start line.
  EXPECT_EQ(out.rfind("🚀 [IdleManager] 自动释放监控任务已启动 (轮询周期: 10s, 闲置阈值: 60s)\n", 0), 0u) << out;
}

TEST(IdleManager, ShortDurations) {
  using fennlow::manager::short_duration;
  EXPECT_EQ(short_duration(10s), "10s");
  EXPECT_EQ(short_duration(60s), "60s");
  EXPECT_EQ(short_duration(1500ms), "1500ms");
}
