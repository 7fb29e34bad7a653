// Animation export options (`GifOptions`) and the rules derived from them:
// output format, the GIF palette rule and number texts for FFmpeg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"

namespace fennlow::gif {

enum class Format { Gif, Webp };

struct GifOptions {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::uint32_t quality = 0;
  bool transparent = false;
  // As given; absent counts as "gif".
  std::optional<std::string> format;
  // Set by callers that write frames of another size (the timeline export
  // draws at the canvas size): the encoder scales them to width x height.
  // 0: the frames are width x height already.
  std::uint32_t source_width = 0;
  std::uint32_t source_height = 0;
  // How many times the animation plays: 0 for ever (the default).
  std::uint32_t plays = 0;

  bool resized() const {
    return source_width && source_height && (source_width != width || source_height != height);
  }

  // "webp" in any letter case selects WebP; anything else GIF.
  Format output_format() const;
  // Bytes of one RGBA frame, computed in 64 bits.
  std::uint64_t frame_bytes() const { return std::uint64_t(width) * height * 4; }
};

// Reads the `options` argument: an object with the members width, height,
// fps, quality (unsigned 32-bit), transparent (boolean) and format (text,
// optional), or an array of those six values in that order. The error is the
// conversion error (the caller wraps it in the argument-error text).
Result<GifOptions> parse_gif_options(const Json& value);

// Size and rate limits of the encoders: a GIF's logical screen is at most
// 65535 pixels a side, a WebP's 16383; at least one frame a second (GIF
// delays are whole centiseconds, so more than 100 is pointless too).
// `check_height` is false where FFmpeg derives the height itself.
Result<void> check_ranges(const GifOptions& options, bool check_height = true);

// The largest frame of a transparent export, in pixels (4096 x 4096): each
// frame is held in memory whole, several times over while its background
// is removed. Checked before anything is allocated.
inline constexpr std::uint64_t kMaxTransparentFramePixels = 4096ull * 4096;
// "透明导出的画面过大: 65535×65535 像素，上限为 16777216 像素" past the bound.
Result<void> check_transparent_size(const GifOptions& options);

const char* extension_of(Format format);  // "gif" / "webp"

// Palette size for a quality: 32 at quality <= 10 up to 256 at 100.
std::uint32_t palette_colors(std::uint32_t quality);
// The paletteuse filter for a quality: FFmpeg's default dithering from 70,
// Bayer from 40 to 69, none below.
std::string paletteuse_filter(std::uint32_t quality);

// A number in plain decimal notation with the fewest digits that read back
// as the same double: 2 -> "2", 1.25 -> "1.25", 1e-7 -> "0.0000001".
std::string number_text(double value);

}  // namespace fennlow::gif
