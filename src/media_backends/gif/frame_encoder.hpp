// Encodes a stream of raw RGBA frames into an animated GIF or WebP file in
// bounded memory.
//
// WebP: one FFmpeg (libwebp_anim) reads the frames from standard input and
// streams them out.
// GIF: a palette needs every frame before the first can be written, and the
// one-run split/palettegen/paletteuse graph keeps every frame inside FFmpeg
// until the end (about 7.5 MiB per 1280x720 frame). Instead pass 1 reads the
// frames, builds the palette (<output>.palette.png) and spools the raw frames
// to <output>.spool.rgba; at finish, pass 2 reads the spool and the palette
// and writes the GIF. The result is byte-identical to the one-run graph and
// FFmpeg's memory no longer grows with the frame count.
//
// Palette and spool are removed on every exit path; the output is removed
// when the export fails or is abandoned.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "lib/result.hpp"
#include "media_backends/gif/ffmpeg_process.hpp"
#include "media_backends/gif/gif_options.hpp"
#include "media_backends/gif/job_control.hpp"
#include "media_backends/gif/progress.hpp"

namespace fennlow::gif {

class FrameEncoder {
 public:
  // Starts the encoder (GIF: pass 1). The error is the system's text of a
  // start failure. `control` (may be null) kills the children on cancel.
  static Result<std::unique_ptr<FrameEncoder>> start(const GifOptions& options, std::filesystem::path output,
                                                     std::shared_ptr<JobControl> control,
                                                     ProgressReporter* progress = nullptr);
  ~FrameEncoder();  // abandons an unfinished encode (abort())

  // Writes one frame of width x height x 4 bytes. On failure FFmpeg has gone
  // away: the error is the system's write error, then FFmpeg's exit status
  // and the tail of its standard error ("已取消" when cancelled).
  Result<void> write_frame(const std::uint8_t* data, std::size_t size);
  std::uint64_t frames() const { return frames_; }

  // Ends the input and completes the file (GIF: pass 2), then checks it. The
  // file's size, or the failure text ("已取消" when cancelled); on failure no
  // file is left.
  Result<std::uint64_t> finish();
  // Kills and reaps FFmpeg and removes every file.
  void abort();

  const std::filesystem::path& output() const { return output_; }

 private:
  FrameEncoder() = default;
  Result<std::shared_ptr<FfmpegProcess>> run(const Args& args, ChildOptions options);
  void release(const std::shared_ptr<FfmpegProcess>& p);
  Result<std::uint64_t> fail(Error error);

  GifOptions options_;
  std::filesystem::path output_, palette_, spool_;
  std::shared_ptr<JobControl> control_;
  ProgressReporter* progress_ = nullptr;
  std::shared_ptr<FfmpegProcess> encoder_;
  std::uint64_t frames_ = 0;
  bool done_ = false;
};

// A file next to `output`: "<output file name><suffix>".
std::filesystem::path sibling(const std::filesystem::path& output, const char* suffix);

}  // namespace fennlow::gif
