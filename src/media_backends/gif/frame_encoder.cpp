/*
 * Turns raw RGBA frames written by the host into an animated WebP or GIF at the output path. The
 * order of calls is start(), write_frame() for each frame, then finish() once. For WebP, one child
 * encodes straight from standard input. For GIF, the first child writes a palette and a spool of
 * frames beside the output, and finish() runs a second child on those two files. Each child is
 * attached to the job control while it runs. Any failure or cancellation goes through abort(),
 * which kills the child and deletes the output, palette and spool; the destructor does the same
 * unless done_ is set.
 */
#include "media_backends/gif/frame_encoder.hpp"

#include <system_error>

#include "platform/text.hpp"
#include "media_backends/gif/output_check.hpp"

namespace fennlow::gif {

namespace fs = std::filesystem;

// Appends to the whole file name: "a.gif" gives "a.gif.palette.png", so each output has its own
// pass-1 files.
fs::path sibling(const fs::path& output, const char* suffix) {
  fs::path p = output;
  p += suffix;
  return p;
}

Result<std::unique_ptr<FrameEncoder>> FrameEncoder::start(const GifOptions& options, fs::path output,
                                                          std::shared_ptr<JobControl> control,
                                                          ProgressReporter* progress) {
  std::unique_ptr<FrameEncoder> e(new FrameEncoder());
  e->options_ = options;
  e->output_ = std::move(output);
  e->control_ = std::move(control);
  e->progress_ = progress;
  const std::string out = platform::path_text(e->output_);
  Args args;
  if (options.output_format() == Format::Webp) {
    args = webp_encoder_args(options, out);
  } else {
    // Set before the child starts, so abort() can delete whatever pass 1 has written.
    e->palette_ = sibling(e->output_, ".palette.png");
    e->spool_ = sibling(e->output_, ".spool.rgba");
    args = gif_spool_pass1_args(options, platform::path_text(e->palette_), platform::path_text(e->spool_));
  }
  ChildOptions co;
  co.stdin_pipe = true;
  auto p = e->run(args, std::move(co));
  if (!p) {
    // No child is running, so the destructor is told to skip abort().
    e->done_ = true;
    return p.failure();
  }
  e->encoder_ = std::move(*p);
  return e;
}

FrameEncoder::~FrameEncoder() {
  if (!done_) abort();
}

Result<std::shared_ptr<FfmpegProcess>> FrameEncoder::run(const Args& args, ChildOptions options) {
  auto p = FfmpegProcess::start(args, std::move(options));
  if (!p) return p;
  // A refused attach means the job is already cancelled; the child is reaped (wait() closes its
  // input first) and cancellation is reported.
  if (control_ && !control_->attach(*p)) {
    (*p)->wait();
    return cancelled_error();
  }
  return p;
}

void FrameEncoder::release(const std::shared_ptr<FfmpegProcess>& p) {
  if (control_) control_->detach(p);
}

Result<void> FrameEncoder::write_frame(const std::uint8_t* data, std::size_t size) {
  auto w = encoder_->write(data, size);
  if (w) {
    // Counts the frames written in full; finish() rejects a count of zero and uses the count as
    // the pass-2 progress total.
    ++frames_;
    return {};
  }
  // After a cancel, the kill breaks the pipe, so the write error is expected and cancellation is
  // reported instead.
  if (control_ && control_->cancelled()) return cancelled_error();
  // FFmpeg stopped reading: it has failed; say why.
  encoder_->kill();
  const auto status = encoder_->wait();
  std::string text = w.error();
  if (!status.success()) text += "\n" + exit_failure_text(status, encoder_->stderr_tail());
  return Error{text};
}

Result<std::uint64_t> FrameEncoder::fail(Error error) {
  // Cancellation takes priority over whatever error text the caller passed in.
  if (control_ && control_->cancelled()) error = cancelled_error();
  abort();
  return error;
}

Result<std::uint64_t> FrameEncoder::finish() {
  const Format format = options_.output_format();
  // wait() closes standard input, which tells the WebP encoder or GIF pass 1 that there are no
  // more frames.
  const auto status = encoder_->wait();
  release(encoder_);
  if (control_ && control_->cancelled()) return fail(cancelled_error());
  // No frame: nothing to encode (FFmpeg says so in its own ways, or not at all).
  if (frames_ == 0) return fail(Error{invalid_output_text(output_)});
  if (!status.success()) return fail(Error{exit_failure_text(status, encoder_->stderr_tail())});
  if (format == Format::Webp) {
    auto size = check_output(status, encoder_->stderr_tail(), output_, format);
    if (!size) return fail(size.failure());
    done_ = true;
    return size;
  }
  // Pass 2.
  std::error_code ec;
  // Pass 2 cannot run without the palette; this is reported as invalid output.
  if (!fs::exists(palette_, ec)) return fail(Error{invalid_output_text(output_)});
  ChildOptions co;
  Args args = gif_spool_pass2_args(options_, platform::path_text(spool_), platform::path_text(palette_),
                                   platform::path_text(output_));
  if (progress_ && progress_->enabled()) {
    const double total = static_cast<double>(frames_);
    ProgressReporter* reporter = progress_;
    // Example: with 120 frames spooled, a report of frame=60 gives report("encode", 60, 120).
    co.on_progress = [reporter, total](const FfmpegProgress& p) {
      if (p.frame >= 0) reporter->report("encode", static_cast<double>(p.frame), total);
    };
    args = with_progress(std::move(args));
  }
  auto pass2 = run(args, std::move(co));
  if (!pass2) return fail(unless_cancelled(pass2.failure(), "FFmpeg 启动失败: "));
  encoder_ = std::move(*pass2);
  const auto status2 = encoder_->wait();
  release(encoder_);
  // The palette and spool are deleted whatever pass 2 did; the output is left to check_output()
  // and fail().
  remove_quietly({palette_, spool_});
  if (control_ && control_->cancelled()) return fail(cancelled_error());
  auto size = check_output(status2, encoder_->stderr_tail(), output_, Format::Gif);
  if (!size) return fail(size.failure());
  done_ = true;
  return size;
}

void FrameEncoder::abort() {
  // encoder_ is empty only if no child was ever started.
  if (encoder_) {
    encoder_->kill();
    encoder_->wait();
    release(encoder_);
  }
  remove_quietly({output_, palette_, spool_});
  done_ = true;
}

}  // namespace fennlow::gif
