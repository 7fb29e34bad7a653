// The preview renderer's picture math on the CPU, so an exported frame is
// the frame the preview draws: pictures cropped, placed by their fit mode,
// scale, offset and rotation (web/src/renderer/frame.js, `placement`), and
// sampled bilinearly from a picture of at most their (cropped) source size,
// blended over black with straight alpha; transitions mixed in linear light
// (a 2.2 power) with the built-in effects' own rules. Frames are RGBA, 8 bits
// per channel, rows without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export/picture.hpp"

namespace fennlow::exporter {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool opaque = true;  // every alpha is 255
  void update_opaque();
};

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};

// Where a sw x sh picture sits in a dw x dh frame (centred, aspect kept).
Rect fit_rect(double sw, double sh, double dw, double dh);
// The size the picture is sampled from: its fitted size, at most its own.
void texture_size(int sw, int sh, const Rect& r, int& tw, int& th);

// Where a clip's picture lands in the frame.
struct Placement {
  // The source pixels shown (the crop), in whole pixels.
  int src_x = 0, src_y = 0, src_w = 0, src_h = 0;
  // The picture before rotation: its rectangle, centred where it turns.
  Rect rect;
  double angle = 0;  // radians, clockwise on screen
  double opacity = 1;
  // The size it is sampled from: its drawn size, at most the cropped source's.
  int tex_w = 1, tex_h = 1;
  // The picture's texture coordinates at a frame position (pixel units).
  void uv(double px, double py, float& u, float& v) const;
  bool cropped(int sw, int sh) const { return src_x != 0 || src_y != 0 || src_w != sw || src_h != sh; }
};
Placement place_picture(int sw, int sh, int dw, int dh, const PictureProps& props);
// A picture as it is (a subtitle over the whole frame).
Placement place_rect(const Rect& r);

class Frame {
 public:
  Frame(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }
  std::uint8_t* data() { return px_.data(); }
  const std::uint8_t* data() const { return px_.data(); }
  std::size_t size() const { return px_.size(); }

  void clear_black();
  // A picture placed at `r`, its alpha multiplied by `opacity`.
  void draw(const Picture& p, const Rect& r, double opacity = 1.0);
  // A picture at its placement (rotated ones too), alpha times its opacity.
  void draw(const Picture& p, const Placement& at);
  // A transition over the whole frame: `kind` "0" crossfade, "1" blinds,
  // "2" grid, "3" through black; anything else is drawn as the crossfade.
  // Each picture is faded by its own placement's opacity.
  void draw_transition(const Picture& a, const Placement& pa, const Picture& b, const Placement& pb,
                       const std::string& kind, double progress);
  void draw_transition(const Picture& a, const Rect& ra, const Picture& b, const Rect& rb,
                       const std::string& kind, double progress) {
    draw_transition(a, place_rect(ra), b, place_rect(rb), kind, progress);
  }

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

}  // namespace fennlow::exporter
