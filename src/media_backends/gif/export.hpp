// generate_gif_ffmpeg: a range of a video file straight into an animated GIF
// or WebP, in one of three ways:
//   WebP      one FFmpeg run (libwebp);
//   GIF       palette pass, then the encode pass with that palette (the
//             palette is unique per call, beside the output);
//   transparent  an FFmpeg decoder writes raw RGBA frames, the host removes
//             each frame's background and feeds the session encoder
//             (FrameEncoder, so GIF goes through the spooled passes).
// Every run's exit status and output file are checked; a failed or
// cancelled export leaves no file behind.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "media_backends/gif/animation_result.hpp"
#include "media_backends/gif/gif_options.hpp"
#include "media_backends/gif/sessions.hpp"

namespace fennlow::rmbg {
class RmbgState;
}

namespace fennlow::gif {

struct ExportRequest {
  std::string input_path;
  double start_time = 0;
  double duration = 0;
  GifOptions options;  // already checked
  // Progress events and cancellation under this id; none without it.
  std::optional<std::string> job_id;
};

AnimationResult generate_animation(GifSessions& registry, const ExportRequest& request,
                                   std::shared_ptr<rmbg::RmbgState> rmbg);

// A random (version 4) UUID, hyphenated, lower-case hexadecimal.
std::string random_uuid();

}  // namespace fennlow::gif
