// The shipped model on photographs nobody here made (scikit-image's sample
// images): the subject must come out opaque and the background transparent.
//
// Measure: the mean alpha over a box well inside the subject is at least 200
// (of 255), and over boxes of plain background at most 40; and at least 90%
// of the subject box's pixels are above 128 while 90% of the background
// boxes' pixels are below it. Set FENNLOW_RMBG_KEEP=<folder> to keep the
// result PNGs for a look.
#include <cstdlib>

#include <gtest/gtest.h>

#include "lib/commands/command.hpp"
#include "media_backends/rmbg/commands.hpp"
#include "media_backends/rmbg/decode.hpp"
#include "media_backends/rmbg/pipeline.hpp"
#include "media_backends/rmbg/png_writer.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"

#include <filesystem>

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::rmbg;

namespace {

const fs::path kSamples = "/usr/lib/python3/dist-packages/skimage/data";

struct Box {
  int x0, y0, x1, y1;  // half-open
};

struct AlphaStats {
  double mean = 0;
  double above = 0;  // share of pixels with alpha > 128
};

AlphaStats stats(const Image& img, Box b) {
  AlphaStats s;
  std::size_t n = 0;
  for (int y = b.y0; y < b.y1; ++y)
    for (int x = b.x0; x < b.x1; ++x) {
      const int a = img.pixels[(std::size_t(y) * img.width + x) * 4 + 3];
      s.mean += a;
      s.above += a > 128;
      ++n;
    }
  s.mean /= n;
  s.above /= n;
  return s;
}

onnx::OrtRuntime& runtime() {
  static onnx::OrtRuntime rt([] { return Result<fs::path>(fs::path(FENNLOW_STAGE_DIR)); });
  return rt;
}

}  // namespace

TEST(ShippedModel, SeparatesSubjectFromBackground) {
  struct Case {
    const char* file;
    Box subject;
    std::vector<Box> background;
  };
  const Case cases[] = {
      // the suit and helmet; the wall above both shoulders
      {"astronaut.png", {80, 260, 300, 460}, {{0, 0, 60, 60}, {400, 20, 500, 120}}},
      // the cup; the table's corners
      {"coffee.png", {200, 100, 380, 260}, {{0, 0, 60, 60}, {540, 340, 600, 400}}},
      // the face; the right-hand corners
      {"chelsea.png", {100, 50, 300, 200}, {{400, 0, 451, 80}, {400, 220, 451, 300}}},
  };
  auto holder = std::make_shared<RmbgHolder>(kHolderName);
  fs::path temp = fs::temp_directory_path() / ("fennlow-rmbg-shipped-" + std::to_string(::getpid()));
  RmbgState state(holder, runtime(),
                  [] { return Result<fs::path>(fs::path(FENNLOW_STAGE_DIR)); },
                  [temp] { return Result<fs::path>(temp); });
  const char* keep = std::getenv("FENNLOW_RMBG_KEEP");
  for (const auto& c : cases) {
    for (std::uint32_t quality : {0u, 1u, 2u}) {
      InferenceInput in;
      in.kind = InferenceInput::Kind::Path;
      in.path = (kSamples / c.file).string();
      testing::internal::CaptureStdout();
      auto r = remove_background(state, in, quality);
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
      if (keep) {
        fs::create_directories(keep);
        (void)write_rgba_png(fs::path(keep) / (std::string(c.file) + ".q" + std::to_string(quality) + ".png"),
                             r->pixels, r->width, r->height);
      }
      const auto fg = stats(*r, c.subject);
      EXPECT_GE(fg.mean, 200) << c.file << " q" << quality;
      EXPECT_GE(fg.above, 0.9) << c.file << " q" << quality;
      for (const auto& b : c.background) {
        const auto bg = stats(*r, b);
        EXPECT_LE(bg.mean, 40) << c.file << " q" << quality << " box " << b.x0 << "," << b.y0;
        EXPECT_LE(bg.above, 0.1) << c.file << " q" << quality << " box " << b.x0 << "," << b.y0;
      }
    }
  }
  fs::remove_all(temp);
}
