// generate_gif_edit through the real command table and dispatcher, with the
// real ffmpeg: which pictures of the range become frames, the crop, the
// watermark layer laid over them, and the arguments it refuses.
#include "media_backends/gif/tests/gif_fixture.hpp"

namespace fennlow::gif {
namespace {

using namespace testing;

class GenerateEdit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    clips_ = new TempDir();
    // 64x48 at 30 fps, 3 s: the left half's grey level counts the pictures
    // (16 + 3 N in video levels), the right half is white.
    ASSERT_EQ(ffmpeg_cli({"-f", "lavfi", "-i", "color=c=black:s=64x48:r=30,format=yuv420p,geq=lum='if(lt(X,32),16+3*N,235)'"
                          ":cb=128:cr=128",
                          "-t", "3", "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", clips_->file("count.mp4")}),
              "");
  }
  static void TearDownTestSuite() { delete clips_; }
  static std::string clip() { return clips_->file("count.mp4"); }

  static Json args(double start, double duration, int frames, const Json& opts) {
    return {{"inputPath", clip()}, {"startTime", start}, {"duration", duration}, {"frames", frames}, {"options", opts}};
  }
  // Calls with an optional watermark layer sent as a binary attachment.
  static CommandResult call(GifHost& host, Json a, Bytes watermark = {}) {
    CallInput in;
    if (!watermark.empty()) {
      a["watermark"] = {{"$blob", 0}};
      in.attachments.blobs.push_back(std::move(watermark));
    }
    in.args = std::move(a);
    ::testing::internal::CaptureStdout();
    auto r = *host.harness.try_call("generate_gif_edit", std::move(in));
    ::testing::internal::GetCapturedStdout();
    return r;
  }
  // Which picture of the clip a decoded pixel's grey shows (full-range RGB
  // back to the count).
  static int picture(std::uint8_t grey) { return static_cast<int>(std::lround((grey * 219.0 / 255.0) / 3.0)); }

  static TempDir* clips_;
};
TempDir* GenerateEdit::clips_ = nullptr;

TEST_F(GenerateEdit, FrameIIsThePictureShownAtStartPlusIOverFps) {
  GifHost host;
  // 15 fps from 0.5 s: the pictures 15, 17, 19, ... of the 30 fps clip; at
  // 12 fps from 0.2 s (not a divisor) the picture that starts at or before
  // each time: 6, 8, 11, 13, 16, ...
  struct Case {
    double start;
    std::uint32_t fps;
    int frames;
  } cases[] = {{0.5, 15, 12}, {0.2, 12, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    auto r = call(host, args(c.start, 2, c.frames, options(32, 24, c.fps, 100, false)));
    ASSERT_FALSE(r.is_error()) << r.error_text();
    ASSERT_EQ(r.json()["success"], 1) << r.json().dump();
    const std::string path = r.json()["path"];
    EXPECT_EQ(fs::path(path).filename().string().rfind("edit_", 0), 0u);
    const Decoded d = decode_rgba(path, 32, 24);
    ASSERT_EQ(d.frames, std::uint32_t(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      const std::size_t at = (std::size_t(i) * 32 * 24 + 12 * 32 + 4) * 4;  // the left half
      const int expected = static_cast<int>(std::floor((c.start + double(i) / c.fps) * 30 + 1e-9));
      EXPECT_EQ(picture(d.rgba[at]), expected) << "frame " << i;
    }
  }
}

TEST_F(GenerateEdit, CropIsScaledToTheOutputAndTheWatermarkLaidOver) {
  GifHost host;
  // The right half only (white), scaled from 32x48 to 16x24, under a layer
  // with an opaque red block and a half-transparent blue pixel.
  Bytes layer(16 * 24 * 4, 0);
  auto set = [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::uint8_t* p = &layer[(std::size_t(y) * 16 + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  };
  for (int y = 2; y < 6; ++y)
    for (int x = 2; x < 6; ++x) set(x, y, 255, 0, 0, 255);
  set(10, 10, 0, 0, 255, 128);
  Json a = args(0, 1, 5, options(16, 24, 5, 100, false));
  a["crop"] = {{"x", 32}, {"y", 0}, {"width", 32}, {"height", 48}};
  auto r = call(host, a, layer);
  ASSERT_FALSE(r.is_error()) << r.error_text();
  ASSERT_EQ(r.json()["success"], 1) << r.json().dump();
  const Decoded d = decode_rgba(r.json()["path"].get<std::string>(), 16, 24);
  ASSERT_EQ(d.frames, 5u);
  auto px = [&](int f, int x, int y) { return &d.rgba[((std::size_t(f) * 24 + y) * 16 + x) * 4]; };
  for (int f = 0; f < 5; ++f) {
    SCOPED_TRACE(f);
    const std::uint8_t* red = px(f, 3, 3);
    EXPECT_GT(red[0], 240);
    EXPECT_LT(red[1], 15);
    const std::uint8_t* white = px(f, 12, 20);
    EXPECT_GT(white[0], 240);
    EXPECT_GT(white[2], 240);
    // Half blue over white.
    const std::uint8_t* blend = px(f, 10, 10);
    EXPECT_NEAR(blend[0], 127, 8);
    EXPECT_GT(blend[2], 240);
  }
  // Without a crop the left half shows the count: the crop was honoured.
  Json whole = args(0, 1, 1, options(16, 12, 5, 100, false));
  auto w = call(host, whole);
  ASSERT_EQ(w.json()["success"], 1) << w.json().dump();
  const Decoded full = decode_rgba(w.json()["path"].get<std::string>(), 16, 12);
  EXPECT_LT(full.rgba[(6 * 16 + 2) * 4], 30);
}

TEST_F(GenerateEdit, RefusedArgumentsAndFailures) {
  GifHost host;
  struct Case {
    const char* name;
    Json args;
    Bytes watermark;
    const char* error;  // a command error containing this, or null: a failed AnimationResult
  };
  Json no_frames = args(0, 1, 0, options(16, 12, 5, 30, false));
  Json half_frame = args(0, 1, 2, options(16, 12, 5, 30, false));
  half_frame["frames"] = 2.5;
  Json bad_crop = args(0, 1, 2, options(16, 12, 5, 30, false));
  bad_crop["crop"] = {{"x", 0}, {"y", 0}, {"width", 10}};
  Json outside = args(0, 1, 2, options(16, 12, 5, 30, false));
  outside["crop"] = {{"x", 0}, {"y", 0}, {"width", 200}, {"height", 48}};
  Json missing = args(0, 1, 2, options(16, 12, 5, 30, false));
  missing["inputPath"] = host.dir.file("missing.mp4");
  const Case cases[] = {
      {"no frames", no_frames, {}, "frames"},
      {"a fraction of a frame", half_frame, {}, "frames"},
      {"a crop without its height", bad_crop, {}, "height"},
      {"a layer of the wrong size", args(0, 1, 2, options(16, 12, 5, 30, false)), Bytes(100, 255), nullptr},
      {"a crop wider than the picture", outside, {}, nullptr},
      {"a missing file", missing, {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = call(host, c.args, c.watermark);
    if (c.error) {
      ASSERT_TRUE(r.is_error());
      EXPECT_NE(r.error_text().find(c.error), std::string::npos) << r.error_text();
    } else {
      ASSERT_FALSE(r.is_error()) << r.error_text();
      EXPECT_EQ(r.json()["success"], 0);
      EXPECT_FALSE(r.json()["error_msg"].get<std::string>().empty());
    }
  }
  // Nothing is left behind by a failed export.
  EXPECT_TRUE(host.files().empty());
}

}  // namespace
}  // namespace fennlow::gif
