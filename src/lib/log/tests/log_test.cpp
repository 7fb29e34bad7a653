/*
 * Checks Logger output through gtest's standard output and standard error capture: the three tag
 * styles, icons, a single line end, the stream chosen by level, the threshold, and that lines
 * written by concurrent threads stay whole.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/log/log.hpp"

using namespace fennlow;

namespace {

const log::Logger kLog{"Test"};

}  // namespace

TEST(Log, WritesTagIconAndOneLineEnd) {
  testing::internal::CaptureStdout();
  kLog.info("就绪");
  kLog.info("已启动", "🚀");
  // The text's own line end is kept as the only one.
  kLog.info("ends in a line end\n");
  kLog.detail("  - step: 3ms");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Test] 就绪\n🚀 [Test] 已启动\n[Test] ends in a line end\n  - step: 3ms\n");
}

TEST(Log, TagStyles) {
  constexpr log::Logger framed{"Python Init", log::TagStyle::Framed};
  constexpr log::Logger leading{"Python Error", log::TagStyle::Leading};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  framed.info("已创建目录: /tmp/a");
  // With Framed the closing " ---" goes before the text's line end, not after it.
  framed.info("Python 环境已就绪 (tag 存在)\n");
  leading.error("Traceback (most recent call last):");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "--- Python Init: 已创建目录: /tmp/a ---\n--- Python Init: Python 环境已就绪 (tag 存在) ---\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Python Error: Traceback (most recent call last):\n");
}

TEST(Log, WarningsGoToStandardErrorAndTheThresholdDrops) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  kLog.warn("careful");
  // Debug is below the default Info threshold, assuming FENNLOW_LOG_LEVEL is unset when the test
  // runs.
  kLog.debug("hidden at the default level");
  log::set_min_level(log::Level::Error);
  kLog.warn("dropped");
  kLog.error("kept");
  // The threshold is process-wide, so it is put back for the tests that follow.
  log::set_min_level(log::Level::Info);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Test] careful\n[Test] kept\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Log, LinesFromThreadsDoNotInterleave) {
  testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) kLog.info(std::string(50, char('a' + t)));
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = testing::internal::GetCapturedStdout();
  std::size_t lines = 0;
  for (std::size_t pos = 0; pos < out.size(); ++lines) {
    const auto end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    const std::string text = out.substr(pos, end - pos);
    // 57 is the 7 characters of "[Test] " plus the 50 letters.
    ASSERT_EQ(text.size(), 57u) << text;
    // Every character after the tag matches the first letter, so no other thread's bytes landed
    // inside this line.
    EXPECT_EQ(text.find_first_not_of(text[7], 7), std::string::npos) << text;
    pos = end + 1;
  }
  // 4 threads times 200 lines each.
  EXPECT_EQ(lines, 800u);
}
