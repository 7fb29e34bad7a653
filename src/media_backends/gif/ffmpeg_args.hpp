// The FFmpeg argument lists of animation export, one function per run. Paths
// are passed as text; every list is handed to FFmpeg as an argument vector.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "media_backends/gif/gif_options.hpp"

namespace fennlow::gif {

using Args = std::vector<std::string>;

// Raw RGBA frames of the options' size and rate read from `source` ("-" for
// standard input, or a spool file).
Args raw_input_args(const GifOptions& o, const std::string& source);

// The encoders below read the frames as written (`source_width` x
// `source_height` when set, scaled to the options' size first) and loop as
// `plays` says.

// Frames on standard input -> animated WebP.
Args webp_encoder_args(const GifOptions& o, const std::string& output);

// Frames on standard input -> GIF in one FFmpeg run (split, palettegen,
// paletteuse). FFmpeg keeps every frame until the palette is known, so the
// host uses the two spooled passes below instead; this list is the plain
// command line they are measured and checked against.
Args gif_one_pass_args(const GifOptions& o, const std::string& output);

// Pass 1: frames on standard input -> the palette (with one transparent
// entry) and a spool of the raw frames.
Args gif_spool_pass1_args(const GifOptions& o, const std::string& palette, const std::string& spool);
// Pass 2: the spool and the palette -> GIF. Byte-identical to the one-pass
// command line.
Args gif_spool_pass2_args(const GifOptions& o, const std::string& spool, const std::string& palette,
                          const std::string& output);

// Straight from a video range. `start` and `duration` are number texts.
struct Range {
  std::string input;
  std::string start;
  std::string duration;
};
Args fast_webp_args(const Range& r, const GifOptions& o, const std::string& output);
Args fast_palette_args(const Range& r, const GifOptions& o, const std::string& palette);
Args fast_gif_args(const Range& r, const GifOptions& o, const std::string& palette,
                   const std::string& output);
// The range decoded into raw RGBA frames of exactly width x height on
// standard output.
Args decoder_args(const Range& r, const GifOptions& o);

// A rectangle of the source picture in whole pixels.
struct Crop {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
// Edit mode's frames: the range sampled at the output rate (frame i is the
// picture shown at start + i / fps), `crop` of each picture (none: all of
// it) scaled to exactly width x height, at most `frames` of them, as raw
// RGBA on standard output.
Args edit_decoder_args(const Range& r, const GifOptions& o, const std::optional<Crop>& crop,
                       std::uint64_t frames);

// The same run reporting its progress as key=value lines on standard output.
Args with_progress(Args args);

}  // namespace fennlow::gif
