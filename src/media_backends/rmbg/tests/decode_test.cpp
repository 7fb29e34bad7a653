/*
 * Checks decode_image against fixture files. Each lossless format must reproduce the reference
 * RGBA pixels of a 7x5 image. A JPEG must match a reference RGB decoding to within 2 per byte.
 * Malformed or unsupported input must fail with an error that starts with a given prefix.
 * decode_image receives only bytes, so the file names here serve only to locate the fixtures.
 */
#include <gtest/gtest.h>

#include "media_backends/rmbg/decode.hpp"
#include "test_support.hpp"

using namespace rmbg_test;
using fennlow::rmbg::decode_image;

TEST(Decode, EveryFormatFromItsContent) {
  const Bytes rgba = read_file(kFixtures / "image.rgba");
  // The reference is raw RGBA: 4 bytes for each of the 7 x 5 = 35 pixels, 140 bytes in all.
  ASSERT_EQ(rgba.size(), 7u * 5 * 4);
  struct Case {
    const char* file;
    int channels;
    bool exact_alpha;  // formats that keep partial alpha
    int tolerance;     // lossy formats
  };
  // GIF and BMP have exact_alpha false, so any pixel that is not fully opaque in the reference is
  // skipped for them.
  const Case cases[] = {
      {"image.png", 4, true, 0},  {"image.webp", 4, true, 0}, {"image.gif", 4, false, 0},
      {"image.bmp", 4, false, 0},
  };
  for (const auto& c : cases) {
    auto img = decode_image(read_file(kFixtures / c.file));
    ASSERT_TRUE(img.ok()) << c.file << ": " << img.error();
    EXPECT_EQ(img->width, 7u) << c.file;
    EXPECT_EQ(img->height, 5u) << c.file;
    ASSERT_EQ(img->channels, c.channels) << c.file;
    ASSERT_EQ(img->pixels.size(), 7u * 5 * c.channels) << c.file;
    // Pixel p starts at p*4 in the reference and at p*channels in the decoded image.
    for (std::size_t p = 0; p < 35; ++p) {
      const std::uint8_t* want = &rgba[p * 4];
      const std::uint8_t* got = &img->pixels[p * c.channels];
      if (c.exact_alpha) {
        EXPECT_EQ(got[3], want[3]) << c.file << " pixel " << p;
        if (want[3] == 0) continue;  // the colour of a transparent pixel is free
      } else if (want[3] != 255) {
        continue;
      }
      // Every case here has tolerance 0, so RGB must match exactly; for example, want 120 against
      // got 121 fails.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], c.tolerance) << c.file << " pixel " << p;
    }
  }
}

TEST(Decode, JpegToRgbAsPillowDecodesIt) {
  const Bytes want = read_file(kFixtures / "image.jpg.rgb");
  auto img = decode_image(read_file(kFixtures / "image.jpg"));
  ASSERT_TRUE(img.ok()) << img.error();
  EXPECT_EQ(img->channels, 3);
  EXPECT_EQ(img->width, 7u);
  // Comparing sizes first keeps the loop inside both buffers.
  ASSERT_EQ(img->pixels.size(), want.size());
  // Each byte may differ by up to 2 from the reference, which allows small rounding differences
  // between JPEG decoders.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(img->pixels[i], want[i], 2) << i;
}

TEST(Decode, Failures) {
  struct Case {
    const char* what;
    Bytes data;
    const char* error_prefix;
  };
  // JPEG failures carry their own messages. Other undecodable input, including empty data and a
  // bare PNG signature, gets the generic prefix.
  const Case cases[] = {
      {"JPEG header cut short", read_file(kFixtures / "bad_header.jpg"), "无法获取 JPEG 信息"},
      {"JPEG magic then noise", Bytes{0xFF, 0xD8, 0xFF, 1, 2, 3, 4, 5}, "无法获取 JPEG 信息"},
      {"JPEG wider than 16384", read_file(kFixtures / "too_wide.jpg"), "无法解码图片: JPEG 尺寸 16385x1"},
      {"not an image", Bytes{'h', 'e', 'l', 'l', 'o'}, "无法解码图片: "},
      {"empty", Bytes{}, "无法解码图片: "},
      {"PNG signature only", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "无法解码图片: "},
  };
  for (const auto& c : cases) {
    auto r = decode_image(c.data);
    ASSERT_FALSE(r.ok()) << c.what;
    // rfind(prefix, 0) searches only at position 0, so a result of 0 means the error starts with
    // the prefix.
    EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << c.what << ": " << r.error();
  }
}
