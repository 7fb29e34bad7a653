/*
 * Runs remove_background end to end with the small generated ONNX models that Fixture stages.
 * Colours must be kept exactly, and the alpha channel must be replaced by the model's mask,
 * converted to bytes by mask_byte. The quality level must pick the model's input size, and stage
 * timings and model loads must be logged to stdout. The tests also drive the model holder through
 * an idle release with a fake clock, and check that a missing runtime fails every request with the
 * same error. Stdout is captured around each call because the pipeline prints progress lines.
 */
#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "media_backends/idle/idle_manager.hpp"
#include "media_backends/rmbg/decode.hpp"
#include "media_backends/rmbg/pipeline.hpp"
#include "test_support.hpp"

using namespace rmbg_test;
using namespace fennlow::rmbg;

namespace {

// What the sigmoid test model gives for a flat colour: sigmoid of the sum of
// the normalised channels, as a mask byte.
std::uint8_t sigmoid_alpha(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // The per-channel means and standard deviations the test expects the pipeline to use for
  // normalisation before inference.
  const float mean[3] = {0.485f, 0.456f, 0.406f}, sd[3] = {0.229f, 0.224f, 0.225f};
  const std::uint8_t px[3] = {r, g, b};
  float z = 0;
  // For (0, 0, 1): z ≈ -2.12 - 2.04 - 1.79 ≈ -5.94, so the sigmoid is ≈ 0.0026, which gives byte
  // 0. For (255, 255, 254): z ≈ 7.30, so the sigmoid is ≈ 0.99933.
  for (int c = 0; c < 3; ++c) z += (float(px[c]) / 255.0f - mean[c]) / sd[c];
  // mask_byte truncates, so 0.99933 * 255 ≈ 254.8 becomes 254, not 255.
  return mask_byte(1.0f / (1.0f + std::exp(-z)));
}

// Wraps an RGBA buffer as an in-memory input without checking its size; the short-buffer failure
// case relies on that.
InferenceInput pixels(Bytes rgba, std::uint32_t w, std::uint32_t h) {
  InferenceInput in;
  in.bytes = std::move(rgba);
  in.width = w;
  in.height = h;
  return in;
}

// Builds w*h copies of one RGBA pixel. The count is computed in size_t so that large sizes do not
// overflow 32-bit arithmetic.
Bytes flat(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Bytes out;
  out.reserve(std::size_t(w) * h * 4);
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) out.insert(out.end(), px.begin(), px.end());
  return out;
}

}  // namespace

TEST(MaskByte, ClampsThenTruncates) {
  // Values are clamped to [0, 1], multiplied by 255 and truncated: 0.5 gives 127.5 → 127, and
  // 0.999 gives 254.7 → 254. NaN maps to 0.
  const std::pair<float, int> cases[] = {
      {-1.0f, 0},   {-0.0f, 0},       {0.0f, 0},       {0.5f, 127},      {0.999f, 254},
      {1.0f, 255},  {2.0f, 255},      {NAN, 0},        {INFINITY, 255},  {-INFINITY, 0},
  };
  for (auto [v, want] : cases) EXPECT_EQ(mask_byte(v), want) << v;
}

TEST(QualityLevel, SizesAndTheSizeLine) {
  // With no level at all, the size is 384.
  EXPECT_EQ(quality_size(std::nullopt), 384u);
  Fixture fx;
  const std::pair<std::optional<std::uint32_t>, std::uint32_t> cases[] = {
      {std::nullopt, 384}, {0, 384}, {1, 512}, {2, 768}, {5, 384}};
  for (auto [q, size] : cases) {
    testing::internal::CaptureStdout();
    auto r = remove_background(*fx.state, pixels(flat(8, 6, {10, 200, 30, 255}), 8, 6), q);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok()) << r.error();
    // A missing level is printed as 0 through value_or(0).
    const std::string line = "  >> 设置推理质量等级: " + std::to_string(q.value_or(0)) +
                             ", 对应尺寸: " + std::to_string(size) + "x" + std::to_string(size) + "\n";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    // The holder's slot shows that the loaded model's input size is set to the chosen square on
    // each call.
    fx.holder->with_slot([&](std::unique_ptr<RmbgModel>& slot) {
      ASSERT_TRUE(slot);
      EXPECT_EQ(slot->model->input_width, size);
      EXPECT_EQ(slot->model->input_height, size);
    });
    // The flat colour survives both resizes: the alpha is the model's value.
    for (std::size_t i = 3; i < r->pixels.size(); i += 4) ASSERT_EQ(r->pixels[i], sigmoid_alpha(10, 200, 30));
  }
}

TEST(Pipeline, FullHdRgbaKeepsItsColoursAndGetsTheMask) {
  Fixture fx;
  const std::uint32_t w = 1920, h = 1080;
  Bytes src(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &src[(std::size_t(y) * w + x) * 4];
      const bool right = x >= w / 2;  // left black, right white, with a little texture
      // The red texture stays within 0..2 on the left and 253..255 on the right, so the resized
      // copy the model sees still reads as near black and near white.
      p[0] = right ? 255 - (x + y) % 3 : (x * y) % 3;
      p[1] = right ? 255 : 0;
      p[2] = right ? 254 : 1;
      p[3] = std::uint8_t(x);  // the incoming alpha is replaced
    }
  testing::internal::CaptureStdout();
  auto r = remove_background(*fx.state, pixels(src, w, h), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->width, w);
  ASSERT_EQ(r->height, h);
  ASSERT_EQ(r->channels, 4);
  ASSERT_EQ(r->pixels.size(), src.size());
  // Counts RGB bytes that differ from the source; only alpha may change.
  std::size_t colour_changes = 0;
  for (std::size_t i = 0; i < src.size(); i += 4)
    for (int c = 0; c < 3; ++c) colour_changes += r->pixels[i + c] != src[i + c];
  EXPECT_EQ(colour_changes, 0u);
  EXPECT_EQ(r->pixels[3], sigmoid_alpha(0, 0, 1));                   // top left
  EXPECT_EQ(r->pixels[(std::size_t(h) * w - 1) * 4 + 3], sigmoid_alpha(255, 255, 254));  // bottom right
  // The two corner values are fixed: 0 for the black side and 254 for the white side.
  EXPECT_EQ(sigmoid_alpha(0, 0, 1), 0);
  EXPECT_EQ(sigmoid_alpha(255, 255, 254), 254);

  // The five stage lines, in order, with whole milliseconds; the runtime
  // here has no GPU provider, so inference is labelled as running on the CPU.
  std::regex stages(
      "  - \\[1/6\\] 图片加载与快速缩放: \\d+ms\n"
      "  - \\[2/6\\] 数据预处理: \\d+ms\n"
      "  - \\[3/6\\] 模型推理 \\(CPU\\): \\d+ms\n"
      "  - \\[4/6\\] 结果提取与显存释放: \\d+ms\n"
      "  - \\[5/6\\] 图像合成: \\d+ms\n");
  // regex_search finds the five lines anywhere in the output, but they must be consecutive and in
  // this order.
  EXPECT_TRUE(std::regex_search(out, stages)) << out;
}

TEST(Pipeline, OutputsOutsideZeroToOneAreClamped) {
  // The linear model gives (R - 50) / 100: -0.5, 0.5 and 1.5 for bands of red
  // 0, 100 and 200. At 384 x 384 neither resize changes anything.
  Fixture fx("linear");
  // x / 128 * 100 gives red 0 for x < 128, 100 for x < 256 and 200 above that: three bands of 128
  // columns each.
  const std::uint32_t n = 384;
  Bytes src(std::size_t(n) * n * 4, 255);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) src[(std::size_t(y) * n + x) * 4] = std::uint8_t(x / 128 * 100);
  testing::internal::CaptureStdout();
  auto r = remove_background(*fx.state, pixels(src, n, n), std::nullopt);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok()) << r.error();
  // Every 50th row is sampled. 0.5 truncates to 127, while -0.5 and 1.5 are clamped to 0 and 255.
  for (std::uint32_t y = 0; y < n; y += 50)
    for (std::uint32_t x = 0; x < n; ++x) {
      const int want = x < 128 ? 0 : x < 256 ? 127 : 255;
      ASSERT_EQ(r->pixels[(std::size_t(y) * n + x) * 4 + 3], want) << x << "," << y;
    }
}

TEST(Pipeline, JpegFileComesBackRgba) {
  Fixture fx;
  InferenceInput in;
  // A Path input makes the pipeline read and decode the file itself; the 3-channel JPEG must come
  // back as 4-channel RGBA.
  in.kind = InferenceInput::Kind::Path;
  in.path = (kFixtures / "image.jpg").string();
  testing::internal::CaptureStdout();
  auto r = remove_background(*fx.state, in, 1);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok()) << r.error();
  auto rgb = decode_image(read_file(kFixtures / "image.jpg"));
  ASSERT_TRUE(rgb.ok());
  ASSERT_EQ(rgb->channels, 3);
  EXPECT_EQ(r->width, 7u);
  EXPECT_EQ(r->height, 5u);
  EXPECT_EQ(r->channels, 4);
  ASSERT_EQ(r->pixels.size(), 7u * 5 * 4);
  for (std::size_t p = 0; p < 35; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(r->pixels[p * 4 + c], rgb->pixels[p * 3 + c]);
}

TEST(Pipeline, InputFailures) {
  Fixture fx;
  InferenceInput missing;
  missing.kind = InferenceInput::Kind::Path;
  missing.path = (fx.dir.path / "nope.png").string();
  InferenceInput bad_jpeg;
  bad_jpeg.kind = InferenceInput::Kind::Path;
  bad_jpeg.path = (kFixtures / "bad_header.jpg").string();
  struct Case {
    const char* what;
    InferenceInput input;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"short buffer", pixels(Bytes(10 * 10 * 4 - 1), 10, 10), "无法创建源图像视图: "},
      {"zero size", pixels(Bytes(), 0, 10), "无法创建源图像视图: "},
      {"missing file", missing, "无法读取图片文件 "},
      {"JPEG without a readable header", bad_jpeg, "无法获取 JPEG 信息"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    auto r = remove_background(*fx.state, c.input, std::nullopt);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << r.error();
  }
}

TEST(ModelHolder, IdleReleaseThenReloadEmptiesTheResultFolder) {
  // A shared atomic tick count drives the holder's clock, so idle time advances only when the test
  // adds to it.
  auto ticks = std::make_shared<std::atomic<std::int64_t>>(0);
  auto clock = [ticks] { return fennlow::manager::SteadyClock::time_point(std::chrono::seconds(ticks->load())); };
  Fixture fx("sigmoid", clock);
  fennlow::manager::IdleManager idle;
  idle.add(fx.holder);

  testing::internal::CaptureStdout();
  ASSERT_TRUE(remove_background(*fx.state, pixels(flat(4, 4, {1, 2, 3, 255}), 4, 4), 0).ok());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("✅ [RMBG] 模型加载完成。\n"), std::string::npos);
  EXPECT_TRUE(fx.holder->loaded());

  // A stray file in the result folder, used to observe whether the next load clears it.
  write_file(fx.temp_dir() / "old.png", {1});
  *ticks += 59;
  // After 59 idle seconds nothing is released. At 60, the idle manager unloads the single holder
  // and tick reports 1.
  EXPECT_EQ(idle.tick(), 0);
  *ticks += 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(idle.tick(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "❄️  [IdleManager] 资源 [BiRefNet] 已闲置超过 60s，正在自动卸载以释放资源...\n"
            "✅ [IdleManager] [BiRefNet] 已完全释放。\n");
  EXPECT_FALSE(fx.holder->loaded());

  // The next use loads again, and a load first empties the result folder.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(remove_background(*fx.state, pixels(flat(4, 4, {1, 2, 3, 255}), 4, 4), 0).ok());
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("📥 [RMBG] 正在按需加载 BiRefNet 模型...\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(fx.temp_dir() / "old.png"));
  EXPECT_TRUE(fx.holder->loaded());
}

TEST(ModelHolder, MissingRuntimeFailsEveryRequestTheSameWay) {
  TempDir empty;
  fennlow::onnx::OrtRuntime missing(dir_of(empty.path));
  // The holder gets a runtime whose folder lacks the ONNX Runtime library.
  Fixture fx("sigmoid", fennlow::manager::system_clock(), &missing);
  const std::string expected =
      "找不到 DLL 文件: " + (empty.path / "resources/onnxruntime/libonnxruntime.so").string();
  // Both requests give the identical error and leave the holder unloaded, so a failed load is
  // never treated as loaded.
  for (int i = 0; i < 2; ++i) {
    auto r = remove_background(*fx.state, pixels(flat(4, 4, {1, 2, 3, 255}), 4, 4), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), expected);
    EXPECT_FALSE(fx.holder->loaded());
  }
}
