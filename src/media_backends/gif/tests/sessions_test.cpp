// Frame sessions through the real command table and dispatcher, with the
// real ffmpeg: what the files contain, the session rules, failures and
// cleanup, the idle reaper.
#include <future>
#include <thread>

#include "media_backends/gif/tests/gif_fixture.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::gif {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Runs a whole session; the finish answer.
Json run_session(GifHost& host, const std::string& id, const Json& opts, const std::vector<Bytes>& frames) {
  auto init = host.call("init_gif_session", {{"id", id}, {"options", opts}});
  EXPECT_FALSE(init.is_error()) << init.error_text();
  for (const Bytes& f : frames) {
    auto r = host.add_frame(id, f);
    EXPECT_FALSE(r.is_error()) << r.error_text();
  }
  ::testing::internal::CaptureStdout();
  auto fin = host.call("finish_gif_session", {{"id", id}});
  const std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(fin.is_error());
  const Json& j = fin.json();
  if (j["success"] == 1) {
    // The last thing printed (background removal logs its stages before it).
    const std::string line = "[finish_gif_session]返回生成路径：" + j["path"].get<std::string>() + "，大小：" +
                             std::to_string(j["size"].get<std::uint64_t>());
    EXPECT_TRUE(ends_with(log, line)) << log;
  }
  return j;
}

std::vector<Bytes> pattern(std::uint32_t w, std::uint32_t h, int n) {
  std::vector<Bytes> v;
  for (int i = 0; i < n; ++i) v.push_back(pattern_frame(w, h, i));
  return v;
}

TEST(GifSession, FramesDecodeBackWithSizeAlphaAndPalette) {
  GifHost host;
  const std::uint32_t w = 64, h = 48;
  struct Case {
    const char* id;
    const char* format;
    std::uint32_t quality;
    const char* extension;
  } cases[] = {{"s_gif10", "gif", 10, "gif"}, {"s_gif100", nullptr, 100, "gif"}, {"s_webp", "WEBP", 80, "webp"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const Json r = run_session(host, c.id, options(w, h, 10, c.quality, false, c.format), pattern(w, h, 6));
    ASSERT_EQ(r["success"], 1) << r.dump();
    // Members in their documented order.
    std::vector<std::string> keys;
    for (auto& [k, v] : r.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "format", "extension", "size", "success", "error_msg"}));
    EXPECT_TRUE(r["error_msg"].is_null());
    EXPECT_EQ(r["extension"], c.extension);
    EXPECT_EQ(r["format"], c.extension);
    const fs::path out = r["path"].get<std::string>();
    EXPECT_EQ(out, host.images() / (std::string(c.id) + "." + c.extension));
    EXPECT_EQ(r["size"], fs::file_size(out));

    const Decoded d = decode_rgba(out, w, h);
    ASSERT_EQ(d.frames, 6u);
    std::set<std::uint32_t> colours;
    for (std::size_t f = 0; f < d.frames; ++f) {
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          const std::uint8_t* p = &d.rgba[((f * h + y) * w + x) * 4];
          ASSERT_EQ(p[3], x < w / 2 ? 0 : 255) << "frame " << f << " at " << x << "," << y;
          if (p[3]) colours.insert(p[0] << 16 | p[1] << 8 | p[2]);
        }
      }
    }
    // GIF: one palette for the whole animation, one entry kept for transparency.
    if (std::string(c.extension) == "gif") {
      EXPECT_LE(colours.size(), palette_colors(c.quality) - 1);
    }
  }
  // Nothing but the results is left in the folder.
  EXPECT_EQ(host.files(), (std::set<std::string>{"s_gif10.gif", "s_gif100.gif", "s_webp.webp"}));
}

TEST(GifSession, CallOrderRules) {
  GifHost host;
  const Json o = options(16, 16, 10, 50, false);
  // Unknown id.
  EXPECT_EQ(host.add_frame("nobody", pattern_frame(16, 16, 0)).error_text(), "未找到指定的会话");
  Json unknown = host.call("finish_gif_session", {{"id", "nobody"}}).json();
  EXPECT_EQ(unknown, Json::parse(R"({"path":"","format":"","extension":"","size":0,"success":0,)"
                                 R"("error_msg":"未找到指定的会话"})"));

  // A wrong-length frame is refused and the session stays usable; an empty
  // frame ends the stream early; later frames find the channel closed.
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "s1"}, {"options", o}}).is_error());
  ASSERT_FALSE(host.add_frame("s1", pattern_frame(16, 16, 0)).is_error());
  EXPECT_EQ(host.add_frame("s1", Bytes(16 * 16 * 4 - 1)).error_text(),
            "帧数据长度错误: 收到 1023 字节，应为 16x16x4 = 1024 字节");
  ASSERT_FALSE(host.add_frame("s1", pattern_frame(16, 16, 1)).is_error());
  ASSERT_FALSE(host.add_frame("s1", Bytes{}).is_error());
  EXPECT_EQ(host.add_frame("s1", pattern_frame(16, 16, 2)).error_text(), "channel closed");
  ::testing::internal::CaptureStdout();
  Json first = host.call("finish_gif_session", {{"id", "s1"}}).json();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(first["success"], 1) << first.dump();
  EXPECT_EQ(decode_rgba(first["path"].get<std::string>(), 16, 16).frames, 2u);
  // Finish twice.
  Json second = host.call("finish_gif_session", {{"id", "s1"}}).json();
  EXPECT_EQ(second["success"], 0);
  EXPECT_EQ(second["error_msg"], "未找到指定的会话");
}

TEST(GifSession, TwoSessionsAtOnceAndADuplicateId) {
  GifHost host;
  const Json o = options(32, 32, 10, 50, false);
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "a"}, {"options", o}}).is_error());
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "b"}, {"options", options(32, 32, 10, 50, false, "webp")}})
                   .is_error());
  for (int i = 0; i < 4; ++i) {
    ASSERT_FALSE(host.add_frame("a", pattern_frame(32, 32, i)).is_error());
    if (i < 3) {
      ASSERT_FALSE(host.add_frame("b", pattern_frame(32, 32, i)).is_error());
    }
  }
  // "a" again: the first "a" is aborted (its FFmpeg killed, its files gone)
  // before the new one starts on the same file name.
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "a"}, {"options", o}}).is_error());
  EXPECT_EQ(host.sessions->session_count(), 2u);
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(host.add_frame("a", pattern_frame(32, 32, i)).is_error());
  ::testing::internal::CaptureStdout();
  Json a = host.call("finish_gif_session", {{"id", "a"}}).json();
  Json b = host.call("finish_gif_session", {{"id", "b"}}).json();
  ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(a["success"], 1) << a.dump();
  ASSERT_EQ(b["success"], 1) << b.dump();
  EXPECT_EQ(decode_rgba(a["path"].get<std::string>(), 32, 32).frames, 2u);
  EXPECT_EQ(decode_rgba(b["path"].get<std::string>(), 32, 32).frames, 3u);
  EXPECT_EQ(host.files(), (std::set<std::string>{"a.gif", "b.webp"}));
}

TEST(GifSession, UnsafeIdsAndSizesAreRefused) {
  GifHost host;
  for (const std::string& id : std::vector<std::string>{"../x", "a/b", "a\\b", ".", "..", std::string("a\0b", 3)}) {
    auto r = host.call("init_gif_session", {{"id", id}, {"options", options(8, 8, 10, 50, false)}});
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), "无效的文件名: " + id);
  }
  struct Case {
    Json options;
    const char* error;
  } cases[] = {
      {options(0, 8, 10, 50, false), "`width` must be between 1 and 65535, got 0"},
      {options(8, 70000, 10, 50, false), "`height` must be between 1 and 65535, got 70000"},
      {options(20000, 8, 10, 50, false, "webp"), "`width` must be between 1 and 16383, got 20000"},
      {options(8, 8, 0, 50, false), "`fps` must be between 1 and 100, got 0"},
      {Json::array({8, 8, 10}), "invalid length 3, expected struct GifOptions with 6 elements"},
  };
  for (const auto& c : cases) {
    auto r = host.call("init_gif_session", {{"id", "x"}, {"options", c.options}});
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), std::string("invalid args `options` for command `init_gif_session`: ") + c.error);
  }
  EXPECT_EQ(host.call("init_gif_session", {{"id", "x"}}).error_text(),
            "command init_gif_session missing required key options");
  EXPECT_EQ(host.sessions->session_count(), 0u);
  EXPECT_TRUE(host.files().empty());
}

TEST(GifSession, FailingFfmpegGivesAnHonestFailureAndNoFiles) {
  GifHost host;
  // No frame at all: FFmpeg exits 0 with nothing written.
  Json none = run_session(host, "empty", options(8, 8, 10, 50, false), {});
  EXPECT_EQ(none["success"], 0);
  EXPECT_EQ(none["error_msg"], "动图文件无效或为空: " + (host.images() / "empty.gif").string());
  EXPECT_EQ(none["path"], "");

  // An FFmpeg that reads everything and exits 1, and one that exits at once.
  const fs::path bin = host.dir.path() / "bin";
  fs::create_directories(bin);
  auto script = [&](const std::string& body) {
    std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n"
                                  << "[ \"$1\" = -version ] && exit 0\n"
                                  << body;
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  };
  PathGuard path(bin.string() + ":/usr/bin:/bin");
  script("cat >/dev/null\necho 'disk full' >&2\nexit 1\n");
  Json failed = run_session(host, "fails", options(8, 8, 10, 50, false), {pattern_frame(8, 8, 0)});
  EXPECT_EQ(failed["success"], 0);
  EXPECT_EQ(failed["error_msg"], "FFmpeg 执行失败 (退出码: 1):\ndisk full\n");

  script("echo 'bad option' >&2\nexit 1\n");
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "gone"}, {"options", options(64, 64, 10, 50, false)}})
                   .is_error());
  // The writer meets a closed pipe; then the session's channel is closed.
  std::string add_error;
  for (int i = 0; i < 40 && add_error.empty(); ++i) {
    auto r = host.add_frame("gone", pattern_frame(64, 64, i));
    if (r.is_error()) add_error = r.error_text();
  }
  EXPECT_EQ(add_error, "channel closed");
  Json gone = host.call("finish_gif_session", {{"id", "gone"}}).json();
  EXPECT_EQ(gone["success"], 0);
  EXPECT_EQ(gone["error_msg"], "FFmpeg stdin 写入错误: Broken pipe\nFFmpeg 执行失败 (退出码: 1):\nbad option\n");
  EXPECT_TRUE(host.files().empty());
}

// What a caller can grow is bounded: open sessions (one FFmpeg each), and
// the calls waiting on a session whose encoder has stalled: one add waits
// for room, every further add is refused at once instead of holding a
// thread of its own.
TEST(GifSession, SessionsAndWaitingFramesAreBounded) {
  GifHost host(std::chrono::seconds(120), [](GifSessionsConfig& c) { c.max_sessions = 3; });
  // An encoder that never reads its input.
  const fs::path bin = host.dir.path() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "ffmpeg") << "#!/bin/sh\n[ \"$1\" = -version ] && exit 0\nexec sleep 60\n";
  fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
  PathGuard path(bin.string() + ":/usr/bin:/bin");
  const Json o = options(64, 64, 10, 50, false, "webp");
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_FALSE(host.call("init_gif_session", {{"id", id}, {"options", o}}).is_error()) << id;
  }
  EXPECT_EQ(host.call("init_gif_session", {{"id", "d"}, {"options", o}}).error_text(),
            "动图会话过多: 已有 3 个会话未结束（上限 3），请先完成或取消其中的会话");
  // The same id replaces its session and needs no new place.
  EXPECT_FALSE(host.call("init_gif_session", {{"id", "c"}, {"options", o}}).is_error());

  // Fill "a" until an add waits for room (the pipe and the 32-frame queue).
  std::atomic<int> sent{0};
  auto feeder = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100; ++i) {
      auto r = host.add_frame("a", pattern_frame(64, 64, i));
      if (r.is_error()) return r.error_text();
      ++sent;
    }
    return std::string("never waited");
  });
  int last = -1;
  while (sent.load() != last) {  // until it stops moving
    last = sent.load();
    std::this_thread::sleep_for(300ms);
  }
  ASSERT_LT(last, 100);
  // Twenty more adds at once: each is answered right away.
  const auto t0 = std::chrono::steady_clock::now();
  std::vector<std::future<std::string>> more;
  for (int i = 0; i < 20; ++i) {
    more.push_back(std::async(std::launch::async, [&, i] { return host.add_frame("a", pattern_frame(64, 64, i)).error_text(); }));
  }
  for (auto& f : more) EXPECT_EQ(f.get(), kFrameStillQueued);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
  // Cancelling the session releases the waiting add.
  EXPECT_EQ(host.call("cancel_animation_job", {{"id", "a"}}).json(), true);
  EXPECT_EQ(feeder.get(), "已取消");
  for (const char* id : {"b", "c"}) host.call("cancel_animation_job", {{"id", id}});
  EXPECT_EQ(host.sessions->session_count(), 0u);
}

TEST(GifSession, IdleSessionsAreReaped) {
  GifHost host(300ms);
  ASSERT_FALSE(host.call("init_gif_session", {{"id", "idle"}, {"options", options(8, 8, 10, 50, false)}})
                   .is_error());
  ASSERT_FALSE(host.add_frame("idle", pattern_frame(8, 8, 0)).is_error());
  // Frames keep it alive.
  for (int i = 1; i < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    ASSERT_FALSE(host.add_frame("idle", pattern_frame(8, 8, i)).is_error());
  }
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 50 && host.sessions->session_count() > 0; ++i) std::this_thread::sleep_for(50ms);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.sessions->session_count(), 0u);
  EXPECT_NE(log.find("[GIF] 会话空闲超时，已中止: idle"), std::string::npos) << log;
  EXPECT_EQ(host.add_frame("idle", pattern_frame(8, 8, 0)).error_text(), "未找到指定的会话");
  EXPECT_EQ(host.call("finish_gif_session", {{"id", "idle"}}).json()["error_msg"], "未找到指定的会话");
  // The reaper takes the session out of the registry first, then kills FFmpeg
  // and deletes its files: give that a moment.
  for (int i = 0; i < 50 && !host.files().empty(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(host.files().empty());
}

TEST(GifSession, TransparentFramesLoseTheirBackground) {
  GifHost host;
  host.with_model("sigmoid");
  const std::uint32_t w = 32, h = 32;
  // Dark left half, bright right half: the test model's mask is about 0 on
  // the dark and about 1 on the bright pixels. Frames differ a little, so
  // none is merged with the one before.
  std::vector<Bytes> frames;
  for (int f = 0; f < 3; ++f) {
    Bytes frame(w * h * 4);
    for (std::uint32_t i = 0; i < w * h; ++i) {
      const bool bright = i % w >= w / 2;
      frame[i * 4] = frame[i * 4 + 1] = frame[i * 4 + 2] = std::uint8_t(bright ? 250 - 20 * f : 5);
      frame[i * 4 + 3] = 255;
    }
    frames.push_back(std::move(frame));
  }
  for (const char* format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    const Json r = run_session(host, std::string("t_") + format, options(w, h, 10, 100, true, format), frames);
    ASSERT_EQ(r["success"], 1) << r.dump();
    const Decoded d = decode_rgba(r["path"].get<std::string>(), w, h);
    ASSERT_EQ(d.frames, 3u);
    // Away from the edge the halves are clear-cut.
    for (std::uint32_t y = 4; y < h - 4; ++y) {
      EXPECT_LT(d.rgba[(y * w + 2) * 4 + 3], 64) << y;
      EXPECT_GT(d.rgba[(y * w + w - 3) * 4 + 3], 192) << y;
    }
  }
}

TEST(GifSession, TransparentSessionWithoutModelFailsAtInit) {
  GifHost host;
  host.with_model("sigmoid");
  fs::remove(host.dir.path() / "resources/models/BEN2_dynamic_NF4.onnx");
  auto r = host.call("init_gif_session", {{"id", "t"}, {"options", options(8, 8, 10, 50, true)}});
  ASSERT_TRUE(r.is_error());
  EXPECT_FALSE(r.error_text().empty());
  EXPECT_TRUE(host.files().empty());
}

TEST(GifSession, ProgressEventsCountFramesAtMostTenASecond) {
  GifHost host;
  const Json r = run_session(host, "p", options(64, 64, 10, 100, false), pattern(64, 64, 40));
  ASSERT_EQ(r["success"], 1);
  auto events = host.events.snapshot();
  ASSERT_FALSE(events.empty());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].event, "animation-progress");
    const Json& p = events[i].payload;
    EXPECT_EQ(p["id"], "p");
    EXPECT_TRUE(p["stage"] == "frames" || p["stage"] == "encode") << p;
    if (p["stage"] == "frames") {
      EXPECT_TRUE(p["total"].is_null());
    }
    if (i) {
      EXPECT_GE(events[i].at - events[i - 1].at, 100ms);
    }
  }
  EXPECT_EQ(events.front().payload["done"], 1);
}

}  // namespace
}  // namespace fennlow::gif
