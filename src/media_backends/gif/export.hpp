// generate_gif_ffmpeg: a range of a video file straight into an animated GIF
// or WebP, in one of three ways:
//   WebP      one FFmpeg run (libwebp);
//   GIF       palette pass, then the encode pass with that palette (the
//             palette is unique per call, beside the output);
//   transparent  an FFmpeg decoder writes raw RGBA frames, the host removes
//             each frame's background and feeds the session encoder
//             (FrameEncoder, so GIF goes through the spooled passes).
// generate_gif_edit: edit mode's pictures made by the host instead of by
// the page seeking its video frame by frame: the decoder samples the range
// at the output rate, crops and scales each picture to the output size, the
// host lays the page's watermark layer over it (and removes the background
// when transparent) and feeds the session encoder.
// Every run's exit status and output file are checked; a failed or
// cancelled export leaves no file behind.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_backends/gif/animation_result.hpp"
#include "media_backends/gif/ffmpeg_args.hpp"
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

struct EditRequest {
  ExportRequest range;  // options.width x options.height is the exact frame size
  std::optional<Crop> crop;
  std::uint64_t frames = 0;  // frames to make (fewer when the range ends first)
  std::vector<std::uint8_t> watermark;  // RGBA layer of the frame size; empty: none
};

// Edit mode's frames from the file: "edit_<uuid>.<ext>" in the images cache.
AnimationResult generate_edit_animation(GifSessions& registry, const EditRequest& request,
                                        std::shared_ptr<rmbg::RmbgState> rmbg);

// A random (version 4) UUID, hyphenated, lower-case hexadecimal.
std::string random_uuid();

}  // namespace fennlow::gif
