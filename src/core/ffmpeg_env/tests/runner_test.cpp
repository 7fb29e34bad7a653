// The runner and the status commands against the system FFmpeg (found on
// PATH, as at a normal start).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include <string>
#include <vector>

#include "core/ffmpeg_env/commands.hpp"
#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "core/ffmpeg_env/runner.hpp"
#include "core/ffmpeg_env/tests/fixture.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::ffmpeg_env {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;

CommandResult run_command(const std::vector<std::string>& args) {
  SharedRegistry shared;
  CallContext ctx{"run_ffmpeg_command", {}, shared, {}};
  ctx.args.push("args", args);
  return commands::run_ffmpeg_command(ctx);
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

TEST(RunFfmpegCommand, ReturnsStandardOutput) {
  auto r = run_command({"-version"});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_TRUE(starts_with(r.json().get<std::string>(), "ffmpeg version")) << r.json();
}

TEST(RunFfmpegCommand, NonZeroExitCarriesTheCodeAndStandardError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* in_stderr;
  };
  const Case cases[] = {
      // Without arguments FFmpeg prints its usage and exits with 1.
      {"no arguments", {}, "usage: ffmpeg"},
      {"missing input", {"-hide_banner", "-i", "/nonexistent/dir/clip.mp4"}, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_command(c.args);
    ASSERT_TRUE(r.is_error());
    EXPECT_TRUE(starts_with(r.error_text(), "FFmpeg 执行失败 (退出码: 1):\n")) << r.error_text();
    EXPECT_NE(r.error_text().find(c.in_stderr), std::string::npos) << r.error_text();
  }
}

TEST(RunFfmpegCommand, ArgumentsReachFfmpegUnchangedAndFileOutputAnswersEmpty) {
  TempTree t;
  // Spaces, both quote kinds, a shell metacharacter and a '$' stay one argument.
  const fs::path out = t / "a b \"c\" 'd' ;$HOME.png";
  auto r = run_command({"-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                        "color=c=red:s=8x8:d=0.04", "-frames:v", "1", "-y", out.string()});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_EQ(r.json(), "");
  EXPECT_TRUE(fs::is_regular_file(out));
  EXPECT_GT(fs::file_size(out), 0u);
}

TEST(RunFfmpegCommand, StandardInputIsClosed) {
  // Reading frames from standard input ends at once instead of waiting.
  auto r = run_command({"-hide_banner", "-f", "rawvideo", "-s", "2x2", "-pix_fmt", "gray", "-i", "-",
                        "-f", "null", "-"});
  if (r.is_error()) {
    EXPECT_TRUE(starts_with(r.error_text(), "FFmpeg 执行失败")) << r.error_text();
  }
}

// An input that never delivers (a named pipe nobody writes) would hold the
// call for ever: the run ends at its time limit with a text that says so.
TEST(RunFfmpegCommand, ARunPastItsTimeLimitIsKilled) {
  TempTree t;
  const std::string fifo = (t / "never.mp4").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run_ffmpeg({"-hide_banner", "-i", fifo, "-f", "null", "-"}, std::chrono::milliseconds(800));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "FFmpeg 运行超过 1 秒仍未结束，已终止");
  // A run within its limit is unaffected.
  EXPECT_TRUE(run_ffmpeg({"-version"}, std::chrono::milliseconds(10000)).ok());
}

TEST(FfmpegStatus, ReportsTheFfmpegFoundOnPathAfterStageOne) {
  // The test runs with the system FFmpeg on PATH, like a normal start.
  setup_resource_ffmpeg(Error{"unused"});
  SharedRegistry shared;
  CallContext ctx{"get_ffmpeg_status", {}, shared, {}};
  auto status = commands::get_ffmpeg_status(ctx);
  ASSERT_FALSE(status.is_error());
  const Json& j = status.json();
  EXPECT_EQ(j["available"], true);
  EXPECT_EQ(j["phase1_success"], true);
  EXPECT_EQ(j["phase2_success"], false);
  EXPECT_EQ(j["phase2_scanned"], false);
  ASSERT_TRUE(j["path"].is_string());
  const std::string path = j["path"];
  EXPECT_EQ(fs::path(path).filename(), "ffmpeg");
  EXPECT_TRUE(fs::path(path).is_absolute());

  auto path_only = commands::get_ffmpeg_path(ctx);
  EXPECT_EQ(path_only.json(), j["path"]);
  EXPECT_EQ(commands::check_ffmpeg_available(ctx).json(), true);
  // With FFmpeg usable the scan answers true without scanning.
  EXPECT_EQ(commands::scan_ffmpeg_from_third_party(ctx).json(), true);
  EXPECT_FALSE(phase2_scanned());
}

}  // namespace
}  // namespace fennlow::ffmpeg_env
