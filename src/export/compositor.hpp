// The preview renderer's picture math on the CPU, so an exported frame is
// the frame the preview draws: pictures fitted (letterboxed) into the canvas
// and sampled bilinearly from a picture of at most their source size,
// blended over black with straight alpha; transitions mixed in linear light
// (a 2.2 power) with the built-in effects' own rules. Frames are RGBA, 8 bits
// per channel, rows without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
  // A transition over the whole frame: `kind` "0" crossfade, "1" blinds,
  // "2" grid, "3" through black; anything else is drawn as the crossfade.
  void draw_transition(const Picture& a, const Rect& ra, const Picture& b, const Rect& rb,
                       const std::string& kind, double progress);

 private:
  int w_, h_;
  std::vector<std::uint8_t> px_;
};

}  // namespace fennlow::exporter
