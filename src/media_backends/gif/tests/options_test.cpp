// The pure rules: options, palette rule, number texts, argument lists.
#include <gtest/gtest.h>

#include "media_backends/gif/ffmpeg_args.hpp"
#include "media_backends/gif/gif_options.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::gif {
namespace {

// Colours rise with quality, from 32 at 0 to 256 at 100, and stay at 256 above that. Dithering is
// none below 40, bayer from 40 to 69, and the default paletteuse from 70. Quality 50 gives 131
// colours and bayer, the values the argument lists below expect.
TEST(PaletteRule, ColoursAndDitheringByQuality) {
  struct Case {
    std::uint32_t quality, colors;
    const char* paletteuse;
  } cases[] = {
      {0, 32, "paletteuse=dither=none"},      {10, 32, "paletteuse=dither=none"},
      {30, 81, "paletteuse=dither=none"},     {39, 104, "paletteuse=dither=none"},
      {40, 106, "paletteuse=dither=bayer"},   {50, 131, "paletteuse=dither=bayer"},
      {69, 178, "paletteuse=dither=bayer"},   {70, 181, "paletteuse"},
      {100, 256, "paletteuse"},               {150, 256, "paletteuse"},
  };
  for (const auto& c : cases) {
    // Tags each failure with the quality of its case, since one assertion site serves every row.
    SCOPED_TRACE(c.quality);
    EXPECT_EQ(palette_colors(c.quality), c.colors);
    EXPECT_EQ(paletteuse_filter(c.quality), c.paletteuse);
  }
}

// Whole values print with no decimal point, and tiny or huge ones stay in plain digits.
// 12.345678901234567 keeps all seventeen significant digits it needs to read back as the same
// double.
TEST(NumberText, ShortestRoundTripWithoutExponent) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{2.0, "2"}, {3.5, "3.5"}, {1.25, "1.25"}, {0.1, "0.1"}, {0, "0"},
               {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {12.345678901234567, "12.345678901234567"}};
  for (const auto& c : cases) EXPECT_EQ(number_text(c.v), c.text) << c.v;
}

TEST(GifOptions, ObjectAndArrayFormsAndFormatSelection) {
  // In the object form the format text is matched without regard to case, so "WEBP" selects Webp.
  auto o = parse_gif_options({{"width", 512}, {"height", 288}, {"fps", 10}, {"quality", 30},
                              {"transparent", false}, {"format", "WEBP"}});
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->width, 512u);
  EXPECT_EQ(o->height, 288u);
  EXPECT_EQ(o->output_format(), Format::Webp);
  // There are four bytes per RGBA pixel: 512 x 288 x 4 = 589824.
  EXPECT_EQ(o->frame_bytes(), 512u * 288 * 4);

  // The array form is positional: width, height, fps, quality, transparent, format; a null format
  // gives Gif.
  auto a = parse_gif_options(Json::array({320, 240, 15, 100, true, nullptr}));
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->fps, 15u);
  EXPECT_TRUE(a->transparent);
  EXPECT_EQ(a->output_format(), Format::Gif);

  struct Case {
    Json format;
    Format expected;
  } formats[] = {{"webp", Format::Webp}, {"WebP", Format::Webp}, {"png", Format::Gif},
                 {"gif", Format::Gif},   {nullptr, Format::Gif}};
  // Only webp, in any letter case, selects Webp; "png", "gif" and no format all fall back to Gif.
  for (const auto& c : formats) {
    Json j = {{"width", 1}, {"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", false}};
    // The null case leaves the key out, so it tests an absent format rather than a null one.
    if (!c.format.is_null()) j["format"] = c.format;
    auto p = parse_gif_options(j);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->output_format(), c.expected) << c.format;
  }
  // 64-bit frame size: no wrap-around at the largest sides.
  GifOptions big;
  // 65535 x 65535 x 4 = 17179344900, which is past the 4294967295 that 32 bits can hold.
  big.width = big.height = 65535;
  EXPECT_EQ(big.frame_bytes(), 65535ull * 65535 * 4);
}

// Each message names the failing member in backticks. A missing format is not an error, since the
// cases above parse without one.
TEST(GifOptions, ConversionErrorsNameTheMember) {
  struct Case {
    Json value;
    const char* error;
  } cases[] = {
      {{{"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", false}}, "missing field `width`"},
      {{{"width", 1}, {"height", 1}, {"fps", 1}, {"quality", 1}}, "missing field `transparent`"},
      {{{"width", "a"}, {"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", false}},
       "invalid type: string \"a\", expected u32 for `width`"},
      {{{"width", -1}, {"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", false}},
       "invalid value: integer `-1`, expected u32 for `width`"},
      {{{"width", 4294967296}, {"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", false}},
       "invalid value: integer `4294967296`, expected u32 for `width`"},
      {{{"width", 1}, {"height", 1}, {"fps", 1.5}, {"quality", 1}, {"transparent", false}},
       "invalid value: floating point `1.5`, expected u32 for `fps`"},
      {{{"width", 1}, {"height", 1}, {"fps", 1}, {"quality", 1}, {"transparent", 1}},
       "invalid type: integer `1`, expected a boolean for `transparent`"},
      {Json::array({1, 2, 3, 4, false}), "invalid length 5, expected struct GifOptions with 6 elements"},
      {"gif", "invalid type: string \"gif\", expected struct GifOptions"},
  };
  for (const auto& c : cases) {
    auto r = parse_gif_options(c.value);
    ASSERT_FALSE(r) << c.value;
    EXPECT_EQ(r.error(), c.error);
  }
}

// The limits are 1 to 65535 per side for gif, 1 to 16383 per side for webp, and 1 to 100 for fps;
// the cases below pass or refuse the edges of these ranges.
TEST(GifOptions, RangeChecks) {
  auto with = [](std::uint32_t w, std::uint32_t h, std::uint32_t fps, const char* format) {
    GifOptions o;
    o.width = w;
    o.height = h;
    o.fps = fps;
    o.format = format;
    return o;
  };
  EXPECT_TRUE(check_ranges(with(65535, 65535, 100, "gif")));
  EXPECT_TRUE(check_ranges(with(16383, 16383, 1, "webp")));
  struct Case {
    GifOptions o;
    const char* error;
  } cases[] = {
      {with(0, 10, 10, "gif"), "`width` must be between 1 and 65535, got 0"},
      {with(10, 65536, 10, "gif"), "`height` must be between 1 and 65535, got 65536"},
      {with(16384, 10, 10, "webp"), "`width` must be between 1 and 16383, got 16384"},
      {with(10, 10, 0, "gif"), "`fps` must be between 1 and 100, got 0"},
  };
  for (const auto& c : cases) {
    auto r = check_ranges(c.o);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // Where FFmpeg derives the height, it is not checked.
  EXPECT_TRUE(check_ranges(with(10, 0, 10, "gif"), false));
}

TEST(FfmpegArgs, ListsOfEachRun) {
  GifOptions o;
  o.width = 320;
  o.height = 180;
  o.fps = 10;
  o.quality = 50;
  // Start and length go through number_text, so 2.0 appears as "2" in every list.
  const Range r{"/v/in.mp4", number_text(2.0), number_text(3.5)};

  // The fast paths scale by width only, with -1 letting FFmpeg keep the aspect ratio. The input is
  // prefixed with file: and the whitelist allows only that protocol.
  EXPECT_EQ(fast_webp_args(r, o, "/o/x.webp"),
            (Args{"-y", "-ss", "2", "-t", "3.5", "-protocol_whitelist", "file", "-i", "file:/v/in.mp4", "-vf", "fps=10,scale=320:-1:flags=lanczos",
                  "-vcodec", "libwebp", "-lossless", "0", "-compression_level", "3", "-q:v", "50", "-loop", "0",
                  "-an", "/o/x.webp"}));
  EXPECT_EQ(fast_palette_args(r, o, "/o/p.png"),
            (Args{"-y", "-ss", "2", "-t", "3.5", "-protocol_whitelist", "file", "-i", "file:/v/in.mp4", "-vf",
                  "fps=10,scale=320:-1:flags=lanczos,palettegen=max_colors=131", "/o/p.png"}));
  // The palette is the second input, named [1:v] in the graph, and quality 50 chooses bayer
  // dithering.
  EXPECT_EQ(fast_gif_args(r, o, "/o/p.png", "/o/x.gif"),
            (Args{"-y", "-ss", "2", "-t", "3.5", "-protocol_whitelist", "file", "-i", "file:/v/in.mp4", "-i", "/o/p.png", "-lavfi",
                  "fps=10,scale=320:-1:flags=lanczos [x]; [x][1:v] paletteuse=dither=bayer", "/o/x.gif"}));
  // The decoder scales to both sides and writes raw RGBA frames to stdout, named "-".
  EXPECT_EQ(decoder_args(r, o), (Args{"-y", "-ss", "2", "-t", "3.5", "-protocol_whitelist", "file", "-i", "file:/v/in.mp4", "-vf",
                                      "fps=10,scale=320:180", "-pix_fmt", "rgba", "-f", "rawvideo", "-"}));
  // The encoders read raw RGBA from stdin and must be given the frame size and rate, since raw
  // video carries neither.
  EXPECT_EQ(webp_encoder_args(o, "/o/s.webp"),
            (Args{"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "320x180", "-r", "10", "-i", "-", "-vcodec",
                  "libwebp_anim", "-lossless", "0", "-compression_level", "3", "-q:v", "50", "-loop", "0", "-an",
                  "-y", "/o/s.webp"}));
  // One pass splits the stream: one copy builds the palette with an entry reserved for
  // transparency, and the other is mapped through it.
  EXPECT_EQ(gif_one_pass_args(o, "/o/s.gif"),
            (Args{"-f", "rawvideo", "-pix_fmt", "rgba", "-s", "320x180", "-r", "10", "-i", "-", "-lavfi",
                  "split[a][b];[a]palettegen=max_colors=131:reserve_transparent=1[p];[b][p]paletteuse=dither=bayer",
                  "-y", "/o/s.gif"}));
  // The progress flags go in front of whatever list they are given.
  EXPECT_EQ(with_progress({"-y"}), (Args{"-progress", "pipe:1", "-nostats", "-y"}));
}

}  // namespace
}  // namespace fennlow::gif
