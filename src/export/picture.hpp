// A clip's picture settings as the page stores them (`transform`, `crop`,
// `fit`), with the page's defaults and ranges (web/src/renderer/frame.js).
#pragma once

namespace fennlow::exporter {

enum class FitMode { Fit, Fill, Stretch };

struct PictureProps {
  double x = 0;         // canvas pixels of the centre from the canvas centre
  double y = 0;
  double scale = 1;     // 0.05 .. 20
  double rotation = 0;  // degrees, clockwise
  double opacity = 1;   // 0 .. 1
  double crop_left = 0, crop_top = 0, crop_right = 0, crop_bottom = 0;  // fractions of the source
  FitMode fit = FitMode::Fit;
};

inline constexpr double kMinScale = 0.05;
inline constexpr double kMaxScale = 20;
inline constexpr double kMaxCrop = 0.95;
inline constexpr double kMinSpeed = 0.25;
inline constexpr double kMaxSpeed = 4;

}  // namespace fennlow::exporter
