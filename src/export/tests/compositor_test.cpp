// The compositor against the preview shaders' arithmetic, worked by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "export/compositor.hpp"

namespace fennlow::exporter {
namespace {

Picture solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Picture p;
  p.width = w;
  p.height = h;
  for (int i = 0; i < w * h; ++i) p.rgba.insert(p.rgba.end(), {r, g, b, a});
  p.update_opaque();
  return p;
}

std::array<int, 4> pixel(const Frame& f, int x, int y) {
  const std::uint8_t* p = f.data() + (static_cast<std::size_t>(y) * f.width() + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

int srgb_mix(int a, int b, double t) {
  const double la = std::pow(a / 255.0, 2.2), lb = std::pow(b / 255.0, 2.2);
  return static_cast<int>(std::pow(la + (lb - la) * t, 1 / 2.2) * 255 + 0.5);
}

TEST(Compositor, FitsPicturesLikeThePreviewAndBlendsOverBlack) {
  // 4:3 into 16:9: pillarboxed, sampled from a picture of at most its own size.
  const Rect r = fit_rect(640, 480, 1280, 720);
  EXPECT_DOUBLE_EQ(r.x, 160);
  EXPECT_DOUBLE_EQ(r.w, 960);
  int tw, th;
  texture_size(640, 480, r, tw, th);
  EXPECT_EQ(tw, 640);
  texture_size(1920, 1440, r, tw, th);
  EXPECT_EQ(tw, 960);
  EXPECT_EQ(th, 720);

  Frame f(16, 9);
  f.clear_black();
  f.draw(solid(6, 9, 200, 100, 50), fit_rect(6, 9, 16, 9));  // 2:3 in the middle, 6 wide at x = 5
  EXPECT_EQ(pixel(f, 4, 4), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 5, 4), (std::array<int, 4>{200, 100, 50, 255}));
  EXPECT_EQ(pixel(f, 10, 8), (std::array<int, 4>{200, 100, 50, 255}));
  EXPECT_EQ(pixel(f, 11, 4), (std::array<int, 4>{0, 0, 0, 255}));
  // Straight alpha over what is there.
  f.draw(solid(16, 9, 255, 255, 255, 128), Rect{0, 0, 16, 9});
  EXPECT_EQ(pixel(f, 0, 0)[0], 128);
  EXPECT_EQ(pixel(f, 5, 0)[1], static_cast<int>(100 * (1 - 128 / 255.0) + 255 * 128 / 255.0 + 0.5));
  // An upscaled picture is sampled bilinearly between its pixels.
  Picture two = solid(2, 1, 0, 0, 0);
  two.rgba[4] = 255;
  Frame g(4, 1);
  g.clear_black();
  g.draw(two, Rect{0, 0, 4, 1});
  EXPECT_EQ(pixel(g, 0, 0)[0], 0);
  EXPECT_EQ(pixel(g, 1, 0)[0], 64);
  EXPECT_EQ(pixel(g, 2, 0)[0], 191);
  EXPECT_EQ(pixel(g, 3, 0)[0], 255);
}

TEST(Compositor, TransitionsMixInLinearLightWithTheBuiltInRules) {
  const Picture a = solid(20, 10, 255, 0, 40);
  const Picture b = solid(20, 10, 0, 255, 200);
  const Rect full{0, 0, 20, 10};
  struct Case {
    const char* kind;
    double p;
    int x;
    std::array<int, 3> rgb;
  } cases[] = {
      {"0", 0.5, 3, {srgb_mix(255, 0, 0.5), srgb_mix(0, 255, 0.5), srgb_mix(40, 200, 0.5)}},
      {"0", 0.0, 3, {255, 0, 40}},
      {"1", 0.5, 0, {0, 255, 200}},    // the first half of each of ten bars shows B
      {"1", 0.5, 1, {255, 0, 40}},
      {"3", 0.25, 3, {srgb_mix(255, 0, 0.5), 0, srgb_mix(40, 0, 0.5)}},  // halfway to black
      {"3", 0.5, 3, {0, 0, 0}},
      {"TR_saved", 0.5, 3, {srgb_mix(255, 0, 0.5), srgb_mix(0, 255, 0.5), srgb_mix(40, 200, 0.5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " at " + std::to_string(c.p));
    Frame f(20, 10);
    f.clear_black();
    f.draw_transition(a, full, b, full, c.kind, c.p);
    const auto px = pixel(f, c.x, 5);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], c.rgb[k], 1) << k;
  }
  // The grid switches whole cells: every pixel is exactly A or B.
  Frame f(40, 20);
  f.clear_black();
  f.draw_transition(solid(40, 20, 255, 0, 0), Rect{0, 0, 40, 20}, solid(40, 20, 0, 0, 255), Rect{0, 0, 40, 20}, "2",
                    0.5);
  int shown_b = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) {
      const auto px = pixel(f, x, y);
      EXPECT_TRUE(px[0] == 255 || px[2] == 255);
      shown_b += px[2] == 255;
    }
  EXPECT_GT(shown_b, 100);
  EXPECT_LT(shown_b, 700);
  // A letterboxed picture leaves black around it through a crossfade.
  Frame g(20, 10);
  g.clear_black();
  g.draw_transition(solid(5, 10, 255, 255, 255), fit_rect(5, 10, 20, 10), b, full, "0", 0.0);
  EXPECT_EQ(pixel(g, 0, 5), (std::array<int, 4>{0, 0, 0, 255}));
  EXPECT_EQ(pixel(g, 10, 5), (std::array<int, 4>{255, 255, 255, 255}));
}

// The same cases as the page's placement table (web/tests/picture_ops.test.mjs).
TEST(Compositor, PlacesPicturesByFitModeCropScaleAndOffsetLikeThePage) {
  struct Case {
    const char* what;
    int sw, sh, dw, dh;
    PictureProps props;
    Rect rect;
    int tex_w, tex_h;
    int src[4];
  };
  PictureProps fill;
  fill.fit = FitMode::Fill;
  PictureProps stretch;
  stretch.fit = FitMode::Stretch;
  PictureProps crop;
  crop.crop_left = crop.crop_right = 0.25;
  PictureProps moved;
  moved.scale = 0.5;
  moved.x = 40;
  moved.y = -20;
  const Case cases[] = {
      {"fit letterboxes", 160, 120, 320, 180, {}, {40, 0, 240, 180}, 160, 120, {0, 0, 160, 120}},
      {"fill covers", 160, 120, 320, 180, fill, {0, -30, 320, 240}, 160, 120, {0, 0, 160, 120}},
      {"stretch", 160, 120, 320, 180, stretch, {0, 0, 320, 180}, 160, 120, {0, 0, 160, 120}},
      {"crop then fit", 320, 180, 320, 180, crop, {80, 0, 160, 180}, 160, 180, {80, 0, 160, 180}},
      {"half size, moved", 320, 180, 320, 180, moved, {120, 25, 160, 90}, 160, 90, {0, 0, 320, 180}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Placement p = place_picture(c.sw, c.sh, c.dw, c.dh, c.props);
    EXPECT_DOUBLE_EQ(p.rect.x, c.rect.x);
    EXPECT_DOUBLE_EQ(p.rect.y, c.rect.y);
    EXPECT_DOUBLE_EQ(p.rect.w, c.rect.w);
    EXPECT_DOUBLE_EQ(p.rect.h, c.rect.h);
    EXPECT_EQ(p.tex_w, c.tex_w);
    EXPECT_EQ(p.tex_h, c.tex_h);
    EXPECT_EQ((std::array<int, 4>{p.src_x, p.src_y, p.src_w, p.src_h}),
              (std::array<int, 4>{c.src[0], c.src[1], c.src[2], c.src[3]}));
  }
}

TEST(Compositor, TurnedAndFadedPicturesAndFadedPicturesInTransitions) {
  // A 2 x 1 picture, left half red, right half green, turned 90 degrees
  // clockwise in a 10 x 10 frame at 4 x 2: it stands 2 wide and 4 high in the
  // middle, its left (red) half on top.
  Picture two;
  two.width = 2;
  two.height = 1;
  two.rgba = {255, 0, 0, 255, 0, 255, 0, 255};
  two.update_opaque();
  PictureProps turned;
  turned.rotation = 90;
  turned.scale = 0.4;  // fitted 10 x 5, scaled to 4 x 2
  Frame f(10, 10);
  f.clear_black();
  f.draw(two, place_picture(2, 1, 10, 10, turned));
  EXPECT_EQ(pixel(f, 4, 3), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(f, 5, 6), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(f, 3, 5), (std::array<int, 4>{0, 0, 0, 255}));  // outside, left
  EXPECT_EQ(pixel(f, 5, 2), (std::array<int, 4>{0, 0, 0, 255}));  // outside, above

  // Opacity 0.5 over black: half the colour.
  PictureProps faded;
  faded.opacity = 0.5;
  Frame g(4, 4);
  g.clear_black();
  g.draw(solid(4, 4, 200, 100, 50), place_picture(4, 4, 4, 4, faded));
  EXPECT_EQ(pixel(g, 1, 1), (std::array<int, 4>{100, 50, 25, 255}));

  // In a crossfade at 0 only A shows, at its own opacity.
  Frame h(4, 4);
  h.clear_black();
  h.draw_transition(solid(4, 4, 255, 255, 255), place_picture(4, 4, 4, 4, faded), solid(4, 4, 0, 0, 0),
                    place_picture(4, 4, 4, 4, {}), "0", 0.0);
  EXPECT_EQ(pixel(h, 2, 2), (std::array<int, 4>{128, 128, 128, 255}));
}

}  // namespace
}  // namespace fennlow::exporter
