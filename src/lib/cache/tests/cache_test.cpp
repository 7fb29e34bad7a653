/*
 * Exercises the dated cache folders directly: day-name parsing, pruning of earlier days, choice of
 * base folder, joining of the kind, error reporting, concurrent calls, and how set_work_dir logs
 * and stores. Calls go through get_cache_path_on with a fixed day instead of the clock. Both
 * process-wide folder values are cleared before and after each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "lib/cache/cache.hpp"
#include "lib/cache/cache_day.hpp"
#include "lib/cache/work_dir_state.hpp"

namespace fs = std::filesystem;
using namespace fennlow;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

namespace {

// Takes both locks in the documented order, work_dir_mu then default_dir_mu.
void reset_state() {
  auto& s = work_dir_state();
  std::lock_guard a(s.work_dir_mu);
  std::lock_guard b(s.default_dir_mu);
  s.work_dir.reset();
  s.default_cache_dir.reset();
}

struct CacheTest : ::testing::Test {
  fs::path tmp;
  // A fixed day, so which folders count as earlier does not depend on when the tests run.
  const CacheDay may3{year{2024}, month{5}, day{3}};

  void SetUp() override {
    reset_state();
    tmp = fs::temp_directory_path() /
          ("fennlow-cache-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override {
    reset_state();
    fs::remove_all(tmp);
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
};

}  // namespace

// Month and day may drop their leading zero (2024-5-3) and dates must exist, so 2024-02-29 passes
// while 2023-02-29 fails. A three-digit month, trailing text, a leading minus or other separators
// fail, and formatting pads to two digits.
TEST(CacheDay, ParsesWhatTheFolderFormatReads) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"2024-05-03", true}, {"2024-5-3", true},    {"0999-01-01", true},  {"2024-02-29", true},
      {"2023-02-29", false}, {"2024-13-01", false}, {"2024-05-32", false}, {"2024-05-03x", false},
      {"2024-05", false},    {"temp", false},       {"", false},           {"-2024-05-03", false},
      {"2024-005-03", false}, {"2024_05_03", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cache_day(c.name).has_value(), c.ok) << c.name;
  EXPECT_EQ(format_cache_day(CacheDay{year{2024}, month{5}, day{3}}), "2024-05-03");
  EXPECT_EQ(format_cache_day(*parse_cache_day("2024-5-3")), "2024-05-03");
}

// Only directories whose name parses as a day before may3 are removed, with their contents. A
// later day, other kinds of the current day, a non-date folder, and a file and a symlink with date
// names all stay.
TEST_F(CacheTest, PrunesEarlierDaysAndKeepsEverythingElse) {
  set_work_dir(tmp.string());
  const fs::path root = tmp / "cache";
  fs::create_directories(root / "2024-05-02" / "video");
  touch(root / "2024-05-02" / "video" / "clip.mp4");
  fs::create_directories(root / "2023-12-31" / "audio");
  fs::create_directories(root / "2024-05-04");
  fs::create_directories(root / "2024-05-03" / "image");
  fs::create_directories(root / "temp");
  touch(root / "2024-04-01");  // a file with a date name
  // A date-named symlink to temp; both the link and temp survive pruning.
  fs::create_directory_symlink(root / "temp", root / "2024-01-01");

  ::testing::internal::CaptureStdout();
  auto dir = get_cache_path_on("audio", may3);
  const std::string out = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(dir.ok()) << dir.error();
  EXPECT_EQ(*dir, (root / "2024-05-03" / "audio").string());
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_FALSE(fs::exists(root / "2024-05-02"));
  EXPECT_FALSE(fs::exists(root / "2023-12-31"));
  EXPECT_TRUE(fs::exists(root / "2024-05-04"));
  EXPECT_TRUE(fs::exists(root / "2024-05-03" / "image"));
  EXPECT_TRUE(fs::exists(root / "temp"));
  EXPECT_TRUE(fs::is_regular_file(root / "2024-04-01"));
  EXPECT_TRUE(fs::is_symlink(root / "2024-01-01"));
  EXPECT_NE(out.find("[Cache] 检测到过期缓存目录 (1天前)，正在清理: 2024-05-02\n"), std::string::npos) << out;
  // The day count for 2023-12-31 is 31 + 29 + 31 + 30 + 3 = 124, counting through February 2024's
  // 29 days.
  EXPECT_NE(out.find("[Cache] 检测到过期缓存目录 (124天前)，正在清理: 2023-12-31\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("2024-05-04"), std::string::npos) << out;
}

// The work directory is the base only when it exists. A missing, empty or unset one falls back to
// the default cache directory, and with no fallback the call fails with its fixed text.
TEST_F(CacheTest, ChoosesTheBaseFolder) {
  const std::string fallback = (tmp / "appdata").string();
  struct Case {
    const char* label;
    std::optional<std::string> work;
    std::optional<std::string> fallback;
    std::string expect;  // "" means the error
  } cases[] = {
      {"work dir exists", tmp.string(), fallback, (tmp / "cache/2024-05-03/video").string()},
      {"work dir missing", (tmp / "nope").string(), fallback, fallback + "/cache/2024-05-03/video"},
      {"work dir empty", std::string(), fallback, fallback + "/cache/2024-05-03/video"},
      {"work dir unset", std::nullopt, fallback, fallback + "/cache/2024-05-03/video"},
      {"nothing usable", (tmp / "nope").string(), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    reset_state();
    // A nullopt work value leaves the work directory unset, which differs from setting the empty
    // string.
    if (c.work) set_work_dir(*c.work);
    set_default_cache_dir(c.fallback);
    auto dir = get_cache_path_on("video", may3);
    if (c.expect.empty()) {
      ASSERT_FALSE(dir.ok()) << c.label;
      EXPECT_EQ(dir.error(), "默认应用程序缓存目录未初始化") << c.label;
    } else {
      ASSERT_TRUE(dir.ok()) << c.label << ": " << dir.error();
      EXPECT_EQ(*dir, c.expect) << c.label;
      EXPECT_TRUE(fs::is_directory(*dir)) << c.label;
    }
  }
  // The missing work directory was not created by the fallback.
  EXPECT_FALSE(fs::exists(tmp / "nope"));
}

// The kind is appended as a path. a/b nests two levels, an empty kind gives the day folder with a
// trailing separator, and an absolute kind replaces the base and is still created.
TEST_F(CacheTest, KindIsJoinedAsGiven) {
  set_work_dir(tmp.string());
  auto nested = get_cache_path_on("a/b", may3);
  ASSERT_TRUE(nested.ok()) << nested.error();
  EXPECT_EQ(*nested, (tmp / "cache/2024-05-03/a/b").string());

  auto day_folder = get_cache_path_on("", may3);
  ASSERT_TRUE(day_folder.ok()) << day_folder.error();
  EXPECT_EQ(*day_folder, (tmp / "cache/2024-05-03").string() + "/");

  const std::string absolute = (tmp / "elsewhere").string();
  auto abs = get_cache_path_on(absolute, may3);
  ASSERT_TRUE(abs.ok()) << abs.error();
  EXPECT_EQ(*abs, absolute);
  EXPECT_TRUE(fs::is_directory(absolute));
}

TEST_F(CacheTest, FailuresReportTheSystemError) {
  // The cache root is a file: listing it fails (reported, not fatal), and the
  // day folder cannot be made below it.
  set_work_dir(tmp.string());
  touch(tmp / "cache");
  ::testing::internal::CaptureStderr();
  auto dir = get_cache_path_on("audio", may3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "无法创建缓存目录: Not a directory");
  // The listing failure goes to stderr with the system message, and the call goes on. Only the
  // failed creation becomes the result.
  EXPECT_EQ(err, "[Cache] 清理旧缓存失败: Not a directory\n");
  EXPECT_TRUE(fs::is_regular_file(tmp / "cache"));
}

// Eight calls per round share one day, while twenty stale April folders are recreated each round,
// so threads prune the same folders at once. Every call must still succeed.
TEST_F(CacheTest, ConcurrentCallsBothSucceed) {
  set_work_dir(tmp.string());
  std::vector<std::thread> threads;
  // Pre-filled with an error, so a slot that no thread wrote fails the check.
  std::vector<Result<std::string>> results(8, Error{"not run"});
  for (int round = 0; round < 5; ++round) {
    for (int d = 1; d <= 20; ++d)
      fs::create_directories(tmp / "cache" / ("2024-04-" + std::string(d < 10 ? "0" : "") + std::to_string(d)) / "x");
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] { results[i] = get_cache_path_on(i % 2 ? "audio" : "images", may3); });
    for (auto& t : threads) t.join();
    threads.clear();
    ::testing::internal::GetCapturedStdout();
    for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(fs::exists(tmp / "cache" / "2024-04-01"));
  }
}

// set_work_dir neither checks nor creates the folder. The empty string differs from the stored
// value, so it is logged as a change and stored: work_dir() then holds "", not nothing.
TEST_F(CacheTest, SetWorkDirLogsAndStoresAsGiven) {
  ::testing::internal::CaptureStdout();
  set_work_dir("/no/such/project");
  set_work_dir("/no/such/project");
  set_work_dir("");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "[set_work_dir] 设置全局工作目录为: /no/such/project\n"
            "[set_work_dir] 工作目录未改变，跳过初始化: /no/such/project\n"
            "[set_work_dir] 设置全局工作目录为: \n");
  EXPECT_EQ(work_dir(), std::optional<std::string>(""));
  EXPECT_FALSE(fs::exists("/no/such/project"));
}
