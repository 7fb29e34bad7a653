// generate_gif_ffmpeg and cancel_animation_job through the real command
// table and dispatcher, with the real ffmpeg and clips it makes.
#include <future>
#include <thread>

#include "media_backends/gif/tests/gif_fixture.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::gif {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Each test gets a fresh GifHost, but the two source clips are shared by the whole suite, so the
// slow ffmpeg encodes run only once.
class GenerateGif : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder is heap-held in a static so it lives across every test of the suite; deleting it
    // in TearDownTestSuite removes the folder and both clips.
    clips_ = new TempDir();
    // 4 s at 320x240, and a longer 640x360 one for progress and cancellation.
    ASSERT_EQ(ffmpeg_cli({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "4", "-c:v", "libx264",
                          "-preset", "ultrafast", "-pix_fmt", "yuv420p", clips_->file("clip.mp4")}),
              "");
    // At 25 fps the 30 s clip has 750 pictures, which keeps an export running long enough to be
    // cancelled partway through.
    ASSERT_EQ(ffmpeg_cli({"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25", "-t", "30", "-c:v", "mpeg4",
                          "-q:v", "5", clips_->file("long.mp4")}),
              "");
  }
  static void TearDownTestSuite() { delete clips_; }

  // This only builds a path inside the suite folder; it does not check that the file exists.
  static std::string clip(const char* name) { return clips_->file(name); }

  // Calls generate_gif_ffmpeg; the answer and what it printed.
  std::pair<Json, std::string> generate(GifHost& host, const std::string& input, double start, double duration,
                                        const Json& opts, const char* job = nullptr) {
    Json args = {{"inputPath", input}, {"startTime", start}, {"duration", duration}, {"options", opts}};
    // The job id is added only when one is given, and the progress events depend on it.
    if (job) args["jobId"] = job;
    ::testing::internal::CaptureStdout();
    // Stdout is captured around the call so tests can compare the log line the command prints.
    auto r = host.call("generate_gif_ffmpeg", args);
    const std::string log = ::testing::internal::GetCapturedStdout();
    // EXPECT rather than ASSERT, because gtest's fatal assertions cannot be used in a function
    // that returns a value.
    EXPECT_FALSE(r.is_error()) << r.error_text();
    // On a command error the caller gets a null Json, so its own checks on the fields fail.
    return {r.is_error() ? Json() : r.json(), log};
  }

  static TempDir* clips_;
};
TempDir* GenerateGif::clips_ = nullptr;

TEST_F(GenerateGif, WebpAndGifWaysWriteTheRangeAtTheOutputWidth) {
  GifHost host;
  struct Case {
    const char* format;
    std::uint32_t quality;
    const char* extension;
  } cases[] = {{"gif", 30, "gif"}, {"WEBP", 80, "webp"}, {"png", 100, "gif"}, {nullptr, 50, "gif"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format ? c.format : "(absent)");
    // A height of 0 lets the command derive the height from the aspect ratio: 320x240 at width 160
    // gives 120.
    auto [r, log] = generate(host, clip("clip.mp4"), 0.5, 1.5, options(160, 0, 10, c.quality, false, c.format));
    ASSERT_EQ(r["success"], 1) << r.dump();
    const std::string path = r["path"];
    EXPECT_EQ(r["extension"], c.extension);
    // The format written, also when "png" was asked for.
    EXPECT_EQ(r["format"], c.extension);
    const std::string name = fs::path(path).filename().string();
    // The prefix, 36 characters, a dot and the extension: 5 + 36 + 1 + 3 = 45 characters for gif
    // and 46 for webp.
    EXPECT_EQ(name.size(), std::string("fast_").size() + 36 + 1 + std::strlen(c.extension)) << name;
    EXPECT_EQ(name.rfind("fast_", 0), 0u);
    // The whole captured output must be exactly this one line, so this way prints nothing else.
    EXPECT_EQ(log, "[generate_gif_ffmpeg]返回生成路径：" + path + "，大小：" + std::to_string(r["size"].get<long>()));
    // 1.5 s at 10 fps, 160 wide and the height from the aspect ratio.
    const Decoded d = decode_rgba(path, 160, 120);
    EXPECT_EQ(d.frames, 15u);
    // 15 frames × 160 × 120 pixels × 4 bytes = 1,152,000 bytes.
    EXPECT_EQ(d.rgba.size(), 15u * 160 * 120 * 4);
  }
  // Only the results: no palette is left behind.
  for (const auto& f : host.files()) EXPECT_EQ(f.find("palette"), std::string::npos) << f;
  // One host serves all four cases, so the results accumulate: one file per case.
  EXPECT_EQ(host.files().size(), 4u);
}

TEST_F(GenerateGif, TransparentWayMakesExactFramesWithoutBackground) {
  GifHost host;
  // The transparent way runs background removal, which needs RmbgState. Here it loads the tiny
  // generated sigmoid model.
  host.with_model("sigmoid");
  for (const char* format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    // 0.5 s at 10 fps starting at 1 s gives 5 frames of 48x40. The explicit height is kept.
    auto [r, log] = generate(host, clip("clip.mp4"), 1, 0.5, options(48, 40, 10, 100, true, format));
    ASSERT_EQ(r["success"], 1) << r.dump();
    const std::string path = r["path"];
    EXPECT_EQ(fs::path(path).filename().string().rfind("fast_trans_", 0), 0u);
    EXPECT_TRUE(ends_with(log, "[generate_gif_ffmpeg]返回透明生成路径：" + path + "，大小：" +
                                   std::to_string(r["size"].get<long>())))
        << log;
    const Decoded d = decode_rgba(path, 48, 40);
    EXPECT_EQ(d.frames, 5u);
    EXPECT_EQ(d.rgba.size(), 5u * 48 * 40 * 4);
    // The test pattern has dark and bright regions: some pixels lose their background.
    std::size_t clear = 0;
    // Starting at byte 3 and stepping by 4 visits each pixel's alpha. Values below 128 count as
    // cleared.
    for (std::size_t i = 3; i < d.rgba.size(); i += 4) clear += d.rgba[i] < 128;
    EXPECT_GT(clear, 0u);
    // `d.rgba.size() / 4` is the pixel count, so not every pixel may be cleared.
    EXPECT_LT(clear, d.rgba.size() / 4);
  }
  EXPECT_EQ(host.files().size(), 2u);
}

TEST_F(GenerateGif, FfmpegFailuresAreReportedAndLeaveNoFiles) {
  GifHost host;
  host.with_model("sigmoid");
  // This name is never written, so FFmpeg fails to open it.
  const std::string missing = clips_->file("missing.mp4");
  // This is the prefix check_output gives an exit status of 1.
  const std::string exited = "FFmpeg 执行失败 (退出码: 1):\n";
  // Inputs FFmpeg would open as URLs (a closed port, joined clips, a slice
  // of the clip) are file names: none of them exists.
  const std::string real = clip("clip.mp4");
  const std::string as_urls[] = {"http://127.0.0.1:9/clip.mp4", "concat:" + real + "|" + real,
                                 "subfile:,,start,0,end,100000,,:" + real};
  struct Case {
    const char* name;
    std::string input;
    double start;
    Json opts;
    std::string error_prefix;
    // This stays false for the past-the-end cases, where FFmpeg exits cleanly but writes no usable
    // animation.
    bool no_such_file = false;
  } cases[] = {
      {"missing input, gif", missing, 0, options(64, 48, 10, 50, false), exited, true},
      {"missing input, webp", missing, 0, options(64, 48, 10, 50, false, "webp"), exited, true},
      {"missing input, transparent", missing, 0, options(64, 48, 10, 50, true), exited, true},
      {"http: input, gif", as_urls[0], 0, options(64, 48, 10, 50, false), exited, true},
      {"concat: input, webp", as_urls[1], 0, options(64, 48, 10, 50, false, "webp"), exited, true},
      {"subfile: input, gif", as_urls[2], 0, options(64, 48, 10, 50, false), exited, true},
      {"concat: input, transparent", as_urls[1], 0, options(64, 48, 10, 50, true), exited, true},
      {"past the end, gif", real, 100, options(64, 48, 10, 50, false), "动图文件无效或为空: "},
      {"past the end, webp", real, 100, options(64, 48, 10, 50, false, "webp"), "动图文件无效或为空: "},
      {"past the end, transparent", real, 100, options(64, 48, 10, 50, true), "动图文件无效或为空: "},
      // Refused before anything is allocated (one frame would be 17 GB).
      {"transparent frame too large", real, 0, options(65535, 65535, 10, 50, true),
       "透明导出的画面过大: 65535×65535 像素，上限为 16777216 像素"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case asks for 1 s of output.
    auto [r, log] = generate(host, c.input, c.start, 1, c.opts);
    EXPECT_EQ(r["success"], 0);
    EXPECT_EQ(r["path"], "");
    EXPECT_EQ(r["format"], "");
    EXPECT_EQ(r["size"], 0);
    const std::string error = r["error_msg"];
    EXPECT_EQ(error.rfind(c.error_prefix, 0), 0u) << error;
    if (c.no_such_file) {
      EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    }
    // The same host is reused, so this confirms that each failed case left the images folder
    // empty.
    EXPECT_TRUE(host.files().empty());
  }
  // Options are checked like every argument; the height only where it is used.
  auto bad = host.call("generate_gif_ffmpeg", {{"inputPath", clip("clip.mp4")},
                                               {"startTime", 0},
                                               {"duration", 1},
                                               {"options", options(64, 0, 10, 50, true)}});
  // A height of 0 is accepted without transparency, as the first test shows, but is refused here
  // because the transparent way needs it.
  EXPECT_EQ(bad.error_text(),
            "invalid args `options` for command `generate_gif_ffmpeg`: `height` must be between 1 and 65535, got 0");
}

TEST_F(GenerateGif, ProgressEventsAndCancelMidExport) {
  GifHost host;
  // The export runs on its own thread so this thread can watch the events and cancel it.
  auto pending = std::async(std::launch::async, [&] {
    return generate(host, clip("long.mp4"), 0, 30, options(640, 0, 25, 80, false, "webp"), "job-1");
  });
  // Wait for the first progress report, then cancel.
  for (int i = 0; i < 400 && host.events.snapshot().empty(); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_FALSE(host.events.snapshot().empty());
  auto cancelled = host.call("cancel_animation_job", {{"id", "job-1"}});
  ASSERT_FALSE(cancelled.is_error());
  // `true` means a running job with that id was found and cancelled.
  EXPECT_EQ(cancelled.json(), true);
  // This blocks until the export thread returns after the cancellation.
  auto [r, log] = pending.get();
  EXPECT_EQ(r["success"], 0);
  EXPECT_EQ(r["error_msg"], "已取消");
  EXPECT_TRUE(host.files().empty());

  auto events = host.events.snapshot();
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Json& p = events[i].payload;
    EXPECT_EQ(events[i].event, "animation-progress");
    EXPECT_EQ(p["id"], "job-1");
    EXPECT_EQ(p["stage"], "encode");
    // The total is the requested duration in seconds, and `done` counts toward it.
    EXPECT_EQ(p["total"], 30);
    EXPECT_GE(p["done"].get<double>(), 0);
    EXPECT_LT(p["done"].get<double>(), 30);
    if (i) {
      // Consecutive reports arrive at least 100 ms apart.
      EXPECT_GE(events[i].at - events[i - 1].at, 100ms);
    }
  }
  // Nothing runs under that id any more.
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "job-1"}}).json(), false);
}

TEST_F(GenerateGif, GifWayReportsBothPassesWithoutJobIdNoEvents) {
  GifHost host;
  auto [quiet, log1] = generate(host, clip("clip.mp4"), 0, 4, options(320, 0, 25, 50, false));
  ASSERT_EQ(quiet["success"], 1);
  // Without a job id, no progress events are sent.
  EXPECT_TRUE(host.events.snapshot().empty());
  auto [r, log2] = generate(host, clip("clip.mp4"), 0, 4, options(320, 0, 25, 50, false), "job-2");
  ASSERT_EQ(r["success"], 1);
  for (const auto& e : host.events.snapshot()) {
    // The GIF way makes two passes, palette then encode, and both report.
    EXPECT_TRUE(e.payload["stage"] == "palette" || e.payload["stage"] == "encode") << e.payload;
    EXPECT_EQ(e.payload["total"], 4);
  }
  // At least one report is expected once a job id is given.
  EXPECT_FALSE(host.events.snapshot().empty());
}

// Exports are bounded in number (the rest refused) and, without a job id
// through which the page could cancel them, in time.
TEST_F(GenerateGif, ExportsAreBoundedInNumberAndTime) {
  // The idle timeout stays at 120 s. Only the export limits are tightened.
  GifHost host(120s, [](GifSessionsConfig& c) {
    c.max_exports = 2;
    c.export_time_limit = 1500ms;
  });
  // An FFmpeg that never ends.
  const fs::path bin = host.dir.path() / "bin";
  fs::create_directories(bin);
  // The stub answers `-version` with success, and otherwise sleeps 60 s in place of encoding.
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\nexec sleep 60\n";
  // `owner_all` includes the execute bit, so the script can run as ffmpeg.
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  // The stub's folder comes first on PATH, so it is found before any real ffmpeg.
  PathGuard path(bin.string() + ":/usr/bin:/bin");
  auto call = [&](const char* job) {
    Json args = {{"inputPath", clip("clip.mp4")}, {"startTime", 0}, {"duration", 1},
                 {"options", options(64, 0, 10, 50, false, "webp")}};
    if (job) args["jobId"] = job;
    return host.call("generate_gif_ffmpeg", args).json();
  };
  auto a = std::async(std::launch::async, [&] { return call("job-a"); });
  auto b = std::async(std::launch::async, [&] { return call("job-b"); });
  // The pause gives both exports time to take the two places before the third call is made.
  std::this_thread::sleep_for(500ms);
  // This call is refused at once, without waiting for either stub.
  Json third = call("job-c");
  EXPECT_EQ(third["success"], 0);
  EXPECT_EQ(third["error_msg"], "同时进行的动图导出过多（上限 2 个），请等待其他导出完成后再试");
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "job-a"}}).json(), true);
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "job-b"}}).json(), true);
  // Each cancelled export returns the cancellation text.
  EXPECT_EQ(a.get()["error_msg"], "已取消");
  EXPECT_EQ(b.get()["error_msg"], "已取消");

  // Places are given back; without a job id the time limit ends the export.
  const auto t0 = std::chrono::steady_clock::now();
  // With no job id and the stub never ending, only the 1500 ms limit can stop this call.
  Json timed = call(nullptr);
  // The limit must end it long before the stub's 60 s sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(timed["success"], 0);
  EXPECT_EQ(timed["error_msg"], "动图生成超过 2 秒仍未结束，已终止（调用未带 jobId，无法取消）");
  // Neither the refused, the cancelled nor the timed-out exports leave files behind.
  EXPECT_TRUE(host.files().empty());
}

TEST(CancelAnimationJob, AbortsAnOpenSession) {
  GifHost host;
  // This opens a 16x16 session and feeds it one frame, so that there is something to cancel.
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "s"}, {"options", options(16, 16, 10, 50, false)}})
                   .is_error());
  ASSERT_FALSE(host.add_frame("s", pattern_frame(16, 16, 0)).is_error());
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "s"}}).json(), true);
  // Cancelling removed the session, so finishing it afterwards finds nothing.
  EXPECT_EQ(host.call("finish_gif_session", {{"id", "s"}}).json()["error_msg"], "未找到指定的会话");
  EXPECT_TRUE(host.files().empty());
  // An id that was never used gives `false`, not an error.
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "nothing"}}).json(), false);
}

}  // namespace
}  // namespace fennlow::gif
