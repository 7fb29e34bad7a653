// The frame encoder against the real ffmpeg: the spooled two-pass GIF
// against the one-run command line, output checks and cleanup.
#include <csignal>

#include "media_backends/gif/frame_encoder.hpp"
#include "media_backends/gif/output_check.hpp"
#include "media_backends/gif/tests/gif_fixture.hpp"

namespace fennlow::gif {
namespace {

using namespace testing;
using namespace std::string_literals;

GifOptions opts(std::uint32_t w, std::uint32_t h, std::uint32_t q, const char* format = "gif") {
  GifOptions o;
  o.width = w;
  o.height = h;
  o.fps = 10;
  o.quality = q;
  o.format = format;
  return o;
}

TEST(FrameEncoder, SpooledPassesMatchTheOneRunCommandLineByteForByte) {
  TempDir tmp;
  const std::uint32_t w = 96, h = 54;
  Bytes raw;
  std::vector<Bytes> frames;
  for (int i = 0; i < 12; ++i) {
    frames.push_back(pattern_frame(w, h, i));
    raw.insert(raw.end(), frames.back().begin(), frames.back().end());
  }
  write_bytes(tmp.path() / "frames.rgba", raw);

  for (std::uint32_t q : {30u, 50u, 100u}) {  // no, Bayer and default dithering
    SCOPED_TRACE(q);
    const GifOptions o = opts(w, h, q);
    Args cli = gif_one_pass_args(o, tmp.file("cli.gif"));
    cli[9] = tmp.file("frames.rgba");  // "-i -" reads the same frames from the file
    ASSERT_EQ(ffmpeg_cli(cli), "");

    const fs::path out = tmp.path() / ("spooled-" + std::to_string(q) + ".gif");
    auto enc = FrameEncoder::start(o, out, nullptr);
    ASSERT_TRUE(enc) << enc.error();
    for (const Bytes& f : frames) ASSERT_TRUE((*enc)->write_frame(f.data(), f.size()));
    auto size = (*enc)->finish();
    ASSERT_TRUE(size) << size.error();
    const Bytes ours = read_bytes(out);
    EXPECT_EQ(*size, ours.size());
    EXPECT_TRUE(ours == read_bytes(tmp.path() / "cli.gif"));
    // Palette and spool are gone.
    EXPECT_FALSE(fs::exists(sibling(out, ".palette.png")));
    EXPECT_FALSE(fs::exists(sibling(out, ".spool.rgba")));
  }
}

TEST(FrameEncoder, NoFramesIsAFailureAndLeavesNothing) {
  for (const char* format : {"gif", "webp"}) {
    SCOPED_TRACE(format);
    TempDir tmp;
    const fs::path out = tmp.path() / (std::string("empty.") + format);
    auto enc = FrameEncoder::start(opts(32, 32, 50, format), out, nullptr);
    ASSERT_TRUE(enc) << enc.error();
    auto r = (*enc)->finish();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "动图文件无效或为空: " + out.string());
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

TEST(FrameEncoder, AbortKillsAndRemovesEverything) {
  TempDir tmp;
  const fs::path out = tmp.path() / "a.gif";
  auto enc = FrameEncoder::start(opts(32, 32, 50), out, nullptr);
  ASSERT_TRUE(enc);
  const Bytes f = pattern_frame(32, 32, 0);
  ASSERT_TRUE((*enc)->write_frame(f.data(), f.size()));
  (*enc)->abort();
  EXPECT_TRUE(fs::is_empty(tmp.path()));
}

// Callers tell a cancelled encode by its kind: the text stays the one the
// page shows, and a failure that is not a cancellation keeps kind Failed.
TEST(FrameEncoder, CancellationIsAKindNotAText) {
  TempDir tmp;
  auto control = std::make_shared<JobControl>();
  auto enc = FrameEncoder::start(opts(32, 32, 50), tmp.path() / "c.gif", control);
  ASSERT_TRUE(enc) << enc.error();
  const Bytes f = pattern_frame(32, 32, 0);
  ASSERT_TRUE((*enc)->write_frame(f.data(), f.size()));
  control->cancel();
  // The killed FFmpeg may still take a frame or two into its pipe.
  Result<void> written;
  for (int i = 0; i < 1000 && written; ++i) written = (*enc)->write_frame(f.data(), f.size());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error_kind(), ErrorKind::Cancelled);
  EXPECT_EQ(written.error(), "已取消");
  auto finished = (*enc)->finish();
  ASSERT_FALSE(finished);
  EXPECT_TRUE(finished.failure().cancelled());
  EXPECT_TRUE(fs::is_empty(tmp.path()));

  auto empty = FrameEncoder::start(opts(32, 32, 50), tmp.path() / "e.gif", nullptr);
  ASSERT_TRUE(empty);
  auto r = (*empty)->finish();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error_kind(), ErrorKind::Failed);
}

TEST(OutputCheck, SignaturesAndExitStatus) {
  TempDir tmp;
  struct Case {
    std::string bytes;
    Format format;
    bool valid;
  } cases[] = {
      {"GIF89a" + std::string(20, '\0'), Format::Gif, true},
      {"GIF87a" + std::string(20, '\0'), Format::Gif, true},
      {"RIFF\x10\0\0\0WEBPVP8X"s + std::string(10, '\0'), Format::Webp, true},
      {"RIFF\x10\0\0\0WAVEfmt "s + std::string(10, '\0'), Format::Webp, false},
      {"GIF89a" + std::string(20, '\0'), Format::Webp, false},
      {"RIFF\0\0\0\0WEBP"s, Format::Webp, false},  // 12 bytes: a header and nothing else
      {"", Format::Gif, false},
      {"PNG\r\n" + std::string(20, '\0'), Format::Gif, false},
  };
  int i = 0;
  for (const auto& c : cases) {
    const fs::path f = tmp.path() / std::to_string(i++);
    write_bytes(f, Bytes(c.bytes.begin(), c.bytes.end()));
    EXPECT_EQ(has_signature(f, c.format), c.valid) << i;
    auto r = check_output(platform::ExitStatus{0, 0}, "", f, c.format);
    EXPECT_EQ(bool(r), c.valid) << i;
    if (r) {
      EXPECT_EQ(*r, c.bytes.size());
    }
  }
  const fs::path good = tmp.path() / "0";
  auto failed = check_output(platform::ExitStatus{1, 0}, "oops\n", good, Format::Gif);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "FFmpeg 执行失败 (退出码: 1):\noops\n");
  auto killed = check_output(platform::ExitStatus{-1, 9}, "", good, Format::Gif);
  ASSERT_FALSE(killed);
  EXPECT_EQ(killed.error(), "FFmpeg 执行失败 (退出码: 137):\n");
  EXPECT_EQ(check_output(platform::ExitStatus{0, 0}, "", tmp.path() / "missing", Format::Gif).error(),
            "动图文件无效或为空: " + (tmp.path() / "missing").string());
}

}  // namespace
}  // namespace fennlow::gif

int main(int argc, char** argv) {
  // As in the host: a write to an FFmpeg that has exited is an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
