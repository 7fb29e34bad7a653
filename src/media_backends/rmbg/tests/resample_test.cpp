/*
 * Compares resize, driven by a Resizer, byte for byte against stored reference outputs. The cases
 * cover RGBA, RGB and single-channel images scaled down, up, mixed, and along one axis only.
 * Further checks: a same-size resize returns its input unchanged, a flat colour keeps its value at
 * any size, and fully transparent pixels do not tint opaque neighbours.
 */
#include <gtest/gtest.h>

#include "media_backends/rmbg/resample.hpp"
#include "test_support.hpp"

using namespace rmbg_test;
using fennlow::rmbg::Resizer;
using fennlow::rmbg::resize;

TEST(Resample, MatchesPillowLanczosByteForByte) {
  struct Case {
    const char* name;
    int channels, w, h, ow, oh;
  };
  // The same cases as make_fixtures.py.
  const Case cases[] = {
      {"rgba_down", 4, 131, 97, 40, 33},  {"rgba_up", 4, 37, 29, 120, 77},
      {"rgba_mixed", 4, 90, 40, 30, 100}, {"rgba_square", 4, 200, 150, 64, 64},
      {"rgb_down", 3, 97, 61, 33, 41},    {"l_up", 1, 48, 48, 173, 91},
      {"l_width_only", 1, 50, 20, 77, 20},
  };
  // One Resizer serves every case in turn.
  Resizer resizer;
  for (const auto& c : cases) {
    const Bytes src = read_file(kFixtures / (std::string(c.name) + ".src"));
    const Bytes ref = read_file(kFixtures / (std::string(c.name) + ".ref"));
    // Each .src holds raw w*h*channels bytes; for rgba_down that is 131*97*4 = 50,828.
    ASSERT_EQ(src.size(), std::size_t(c.w) * c.h * c.channels) << c.name;
    const Bytes out = resize(src.data(), c.w, c.h, c.channels, c.ow, c.oh, resizer);
    ASSERT_EQ(out.size(), ref.size()) << c.name;
    std::size_t diffs = 0;
    // Any differing byte counts, so even a single off-by-one rounding fails the case.
    for (std::size_t i = 0; i < out.size(); ++i) diffs += out[i] != ref[i];
    EXPECT_EQ(diffs, 0u) << c.name;
  }
}

TEST(Resample, SameSizeIsACopyAndFlatStaysFlat) {
  Resizer resizer;
  Bytes px(4 * 6 * 4);
  // i*37 wraps modulo 256, giving varied values, including partial alpha in every fourth byte.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 37);
  EXPECT_EQ(resize(px.data(), 6, 4, 4, 6, 4, resizer), px) << "partial alpha kept exactly";

  // A flat colour, opaque or half transparent, keeps its value at any size.
  for (std::uint8_t alpha : {std::uint8_t(255), std::uint8_t(128)}) {
    Bytes flat;
    for (int i = 0; i < 50 * 30; ++i) flat.insert(flat.end(), {200, 100, 7, alpha});
    // 13x71 shrinks one axis and stretches the other; 384x384 enlarges both.
    for (auto [ow, oh] : {std::pair{13, 71}, std::pair{384, 384}}) {
      const Bytes out = resize(flat.data(), 50, 30, 4, ow, oh, resizer);
      for (std::size_t i = 0; i < out.size(); i += 4) {
        ASSERT_EQ(out[i + 3], alpha);
        // Colour may drift by 1 from rounding, but alpha must be exact.
        ASSERT_NEAR(out[i], 200, 1);
        ASSERT_NEAR(out[i + 1], 100, 1);
        ASSERT_NEAR(out[i + 2], 7, 1);
      }
    }
  }
}

TEST(Resample, TransparentColourDoesNotBleed) {
  // Left half opaque black, right half fully transparent white: without
  // premultiplication the white would bleed into the black edge.
  Resizer resizer;
  Bytes px;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) {
      px.insert(px.end(), x < 8 ? std::initializer_list<std::uint8_t>{0, 0, 0, 255}
                                : std::initializer_list<std::uint8_t>{255, 255, 255, 0});
    }
  }
  // Going from 16x8 to 7x5 is a non-integer scale, so output pixels near the boundary mix both
  // halves.
  const Bytes out = resize(px.data(), 16, 8, 4, 7, 5, resizer);
  for (std::size_t i = 0; i < out.size(); i += 4) {
    // Any pixel with some opacity must stay near black (red at most 2); fully transparent output
    // pixels are not checked.
    if (out[i + 3] > 0) {
      EXPECT_LE(out[i], 2) << "pixel " << i / 4;
    }
  }
}
