// What the export panel asks for, checked, and the FFmpeg command lines it
// becomes. Every list is an argument vector (no shell); paths are passed as
// they are.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/timeline_plan.hpp"
#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"

namespace fennlow::exporter {

using Args = std::vector<std::string>;

// Gif and Webp are animations: no sound, subtitles only burned in, frames
// through the GIF maker's encoder (media_backends/gif/frame_encoder).
enum class Container { Mp4, Webm, Mkv, Gif, Webp };
bool is_animation(Container c);
enum class SubtitleMode { None, Soft, Burn, Sidecar };

// Text drawn by the page exactly as the preview draws it (PNG with
// straight alpha), placed at (x, y) on the canvas: a burned subtitle or a
// title clip (drawn whatever the subtitle mode).
struct SubtitleImage {
  std::string clip;
  std::string path;
  int x = 0, y = 0, width = 0, height = 0;
};

struct ExportOptions {
  Container container = Container::Mp4;
  std::string output;
  int width = 0;    // 0: the canvas
  int height = 0;
  double fps = 0;   // 0: the project's
  std::string quality = "standard";  // high, standard, small, custom
  int bitrate_kbps = 0;              // custom quality
  std::optional<double> range_start, range_end;
  SubtitleMode subtitles = SubtitleMode::None;
  bool audio = true;
  bool allow_missing = false;  // black and silence in place of missing sources
  std::vector<SubtitleImage> subtitle_images;
  int plays = 0;  // animations: how many times it plays, 0 for ever
};

// The argument error's reason, or the options.
Result<ExportOptions> parse_options(const Json& j);

// The file name extension of a container ("mp4", "webm", "mkv", "gif", "webp").
const char* extension_of(Container c);

// The encoder settings a quality preset stands for, as the panel shows them.
struct QualityPreset {
  const char* name;
  int x264_crf;
  const char* x264_preset;
  int vp9_crf;
  int vp9_cpu_used;
};
const std::vector<QualityPreset>& quality_presets();

// The animation encoder's quality (palette and dithering of a GIF, q of a
// WebP) for a preset: high 100, standard 80, small 50.
int animation_quality(const std::string& preset);
// An animation's frame rate when none is given.
inline constexpr double kAnimationFps = 15;

// Everything the encoder run needs to know.
struct EncodeJob {
  int canvas_width = 0, canvas_height = 0;  // frames on standard input (RGBA)
  int out_width = 0, out_height = 0;
  double fps = 30;
  std::int64_t frames = 0;
  std::vector<AudioPiece> audio;  // empty with audio on: silence
  bool audio_on = true;
  std::string soft_subtitles;  // a .srt file to carry as a subtitle stream
  std::string output;          // the file FFmpeg writes
};

Args encoder_args(const ExportOptions& o, const EncodeJob& job);

// Raw RGBA frames of a video source from `seek` on, `fps` per second, at
// tw x th, on standard output. Frame k is what the source shows at
// seek + k / fps. `seek` is a whole number of seconds, which every time base
// represents exactly, so the slots fall where the preview's times do.
// `crop` (when w > 0) cuts the source to those pixels before scaling.
struct Crop {
  int x = 0, y = 0, w = 0, h = 0;
};
Args video_reader_args(const std::string& path, double seek, double fps, int tw, int th, const Crop& crop = {});
// One picture (an image file) as RGBA at tw x th; tw = 0 keeps its size.
Args image_reader_args(const std::string& path, int tw, int th, const Crop& crop = {});

// A number as FFmpeg reads it (no exponent, trailing zeros dropped).
std::string number_text(double v);

}  // namespace fennlow::exporter
