/*
 * Drives the two cache commands through the command harness, checking what each returns, prints to
 * stdout and creates on disk. The fixture gives every test an empty temporary folder and an unset
 * work directory; the default cache directory is left as it was. One test chains set_work_dir into
 * native_get_cache_path. Another feeds malformed arguments and compares the exact error texts,
 * which are the decoder's texts.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/cache/cache.hpp"
#include "lib/cache/cache_day.hpp"
#include "lib/cache/work_dir_state.hpp"
#include "tests/support/command_harness.hpp"
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace fennlow;

namespace {

struct CacheCommands : ::testing::Test {
  test_support::CommandHarness host;
  fs::path tmp;

  void SetUp() override {
    // The process id keeps concurrent runs from sharing a folder; removing first clears what an
    // earlier run left behind.
    tmp = fs::temp_directory_path() / ("fennlow-cache-cmd-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    // The state is process-wide, so it is cleared under its mutex to start each test with no work
    // directory.
    auto& s = work_dir_state();
    std::lock_guard a(s.work_dir_mu);
    s.work_dir.reset();
  }
  void TearDown() override { fs::remove_all(tmp); }
};

}  // namespace

TEST_F(CacheCommands, WorkDirThenCachePath) {
  testing::internal::CaptureStdout();
  auto set1 = host.call("set_work_dir", {{"workDir", tmp.string()}});
  auto set2 = host.call("set_work_dir", {{"workDir", tmp.string()}});
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(set1.is_error());
  ASSERT_FALSE(set2.is_error());
  EXPECT_TRUE(set1.json().is_null());
  EXPECT_TRUE(set2.json().is_null());
  // The second call with the same folder takes the unchanged branch, which logs the skip line
  // rather than the set line.
  EXPECT_NE(out.find("[set_work_dir] 工作目录未改变，跳过初始化: " + tmp.string()), std::string::npos);

  const std::string today = format_cache_day(local_today());
  auto kind = host.call("native_get_cache_path", {{"subDir", "audio"}});
  ASSERT_FALSE(kind.is_error()) << kind.error_text();
  // tmp exists, so it is the base, and the kind folder below today's folder is created.
  EXPECT_EQ(kind.json(), (tmp / "cache" / today / "audio").string());
  EXPECT_TRUE(fs::is_directory(kind.json().get<std::string>()));

  // An empty kind answers the day folder itself, with a trailing separator.
  auto day_folder = host.call("native_get_cache_path", {{"subDir", ""}});
  ASSERT_FALSE(day_folder.is_error()) << day_folder.error_text();
  EXPECT_EQ(day_folder.json(), (tmp / "cache" / today).string() + "/");
}

// A misspelt key reads as missing, a wrong JSON type as invalid args, and null for a required key
// as a type error rather than a missing key.
TEST_F(CacheCommands, ArgumentErrors) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"native_get_cache_path", {{"sub_dir", "audio"}}, "command native_get_cache_path missing required key subDir"},
      {"native_get_cache_path", Json::object(), "command native_get_cache_path missing required key subDir"},
      {"native_get_cache_path", {{"subDir", 3}},
       "invalid args `subDir` for command `native_get_cache_path`: invalid type: integer `3`, expected a string"},
      {"set_work_dir", {{"work_dir", "/x"}}, "command set_work_dir missing required key workDir"},
      {"set_work_dir", {{"workDir", nullptr}},
       "invalid args `workDir` for command `set_work_dir`: invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = host.call(c.command, c.args);
    ASSERT_TRUE(r.is_error()) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error_text(), c.error);
  }
  EXPECT_FALSE(work_dir().has_value());  // the rejected set_work_dir calls stored nothing
}
