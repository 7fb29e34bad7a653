#include "media_backends/gif/export.hpp"

#include <uuid/uuid.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "lib/log/log.hpp"
#include "platform/text.hpp"
#include "media_backends/gif/ffmpeg_args.hpp"
#include "media_backends/gif/ffmpeg_process.hpp"
#include "media_backends/gif/frame_encoder.hpp"
#include "media_backends/gif/output_check.hpp"
#include "media_backends/gif/watermark.hpp"
#include "media_backends/rmbg/pipeline.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"

namespace fennlow::gif {

namespace fs = std::filesystem;

std::string random_uuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

namespace {

// One export in progress: its range, files, cancellation and progress.
struct Job {
  const ExportRequest& request;
  Range range;
  fs::path output;
  std::shared_ptr<JobControl> control;
  ProgressReporter progress;

  bool cancelled() const { return control->cancelled(); }

  // Starts an FFmpeg run without standard input; reports the range position
  // as `stage` when progress is wanted.
  Result<std::shared_ptr<FfmpegProcess>> start(Args args, const char* stage) {
    ChildOptions co;
    if (progress.enabled()) {
      const double total = request.duration;
      co.on_progress = [this, stage, total](const FfmpegProgress& p) {
        if (p.out_time >= 0) progress.report(stage, std::min(p.out_time, total), total);
      };
      args = with_progress(std::move(args));
    }
    auto p = FfmpegProcess::start(args, std::move(co));
    if (p && !control->attach(*p)) (*p)->wait();
    return p;
  }

  // Runs to the end; the exit status, or the start failure with `prefix`.
  Result<platform::ExitStatus> run(Args args, const char* stage, const std::string& prefix,
                                   std::string& tail) {
    auto p = start(std::move(args), stage);
    if (!p) return Error{prefix + p.error()};
    const auto status = (*p)->wait();
    control->detach(*p);
    tail = (*p)->stderr_tail();
    return status;
  }
};

Result<std::uint64_t> webp_way(Job& job) {
  std::string tail;
  auto status = job.run(fast_webp_args(job.range, job.request.options, platform::path_text(job.output)),
                        "encode", "FFmpeg (WebP) 启动失败: ", tail);
  if (!status) return Error{status.error()};
  if (job.cancelled()) return cancelled_error();
  return check_output(*status, tail, job.output, Format::Webp);
}

Result<std::uint64_t> gif_way(Job& job) {
  const fs::path palette = sibling(job.output, ".palette.png");
  struct RemovePalette {
    fs::path p;
    ~RemovePalette() { remove_quietly({p}); }
  } remove_palette{palette};
  const GifOptions& o = job.request.options;

  std::string tail;
  auto pass1 = job.run(fast_palette_args(job.range, o, platform::path_text(palette)), "palette",
                       "FFmpeg 生成调色板失败: ", tail);
  if (!pass1) return Error{pass1.error()};
  if (job.cancelled()) return cancelled_error();
  if (!pass1->success()) return Error{exit_failure_text(*pass1, tail)};
  std::error_code ec;
  // A range with no frames (past the end) gives no palette.
  if (!fs::exists(palette, ec)) return Error{invalid_output_text(job.output)};

  auto pass2 = job.run(fast_gif_args(job.range, o, platform::path_text(palette), platform::path_text(job.output)),
                       "encode", "FFmpeg 使用调色板生成 GIF 失败: ", tail);
  if (!pass2) return Error{pass2.error()};
  if (job.cancelled()) return cancelled_error();
  return check_output(*pass2, tail, job.output, Format::Gif);
}

// Frames from an FFmpeg decoder into the session encoder, each first under
// the watermark layer (when given) and then through background removal
// (when `rmbg` is given). `expected` is the number of frames the range gives.
Result<std::uint64_t> frames_way(Job& job, const Args& decoder_list, const WatermarkLayer* watermark,
                                 rmbg::RmbgState* rmbg, double expected) {
  const GifOptions& o = job.request.options;
  ChildOptions dco;
  dco.stdout_pipe = true;
  auto decoder = FfmpegProcess::start(decoder_list, std::move(dco));
  if (!decoder) return Error{"FFmpeg 解码器启动失败: " + decoder.error()};
  auto dec = *decoder;
  struct Detach {
    Job& job;
    std::shared_ptr<FfmpegProcess> p;
    ~Detach() {
      p->kill();  // no-op once it has exited and been reaped
      p->wait();
      job.control->detach(p);
    }
  } detach_decoder{job, dec};
  if (!job.control->attach(dec)) return cancelled_error();

  auto encoder = FrameEncoder::start(o, job.output, job.control);
  if (!encoder) {
    return unless_cancelled(encoder.failure(), "FFmpeg 编码器启动失败: ");
  }
  FrameEncoder& enc = **encoder;  // abandons (kills, removes files) unless finished

  const std::uint64_t frame_bytes = o.frame_bytes();
  Bytes frame(frame_bytes);
  for (;;) {
    std::size_t filled = 0;
    while (filled < frame_bytes) {
      auto n = dec->read(frame.data() + filled, frame_bytes - filled);
      if (!n) {
        if (job.cancelled()) return cancelled_error();
        return Error{"读取解码帧出错: " + n.error()};
      }
      if (*n == 0) break;
      filled += *n;
    }
    if (filled < frame_bytes) break;  // end of stream; a partial frame is dropped

    if (watermark) watermark->apply(frame.data());
    if (rmbg) {
      rmbg::InferenceInput in;
      in.bytes = std::move(frame);
      in.width = o.width;
      in.height = o.height;
      auto image = rmbg::remove_background(*rmbg, std::move(in), std::nullopt);
      if (!image) return Error{image.error()};
      if (job.cancelled()) return cancelled_error();
      // The result's buffer becomes the next frame's (same size).
      frame = std::move(image->pixels);
    }
    auto written = enc.write_frame(frame.data(), frame_bytes);
    if (!written) {
      return unless_cancelled(written.failure(), "写入编码器失败: ");
    }
    job.progress.report("frames", static_cast<double>(enc.frames()), std::max(expected, double(enc.frames())));
    frame.resize(frame_bytes);
  }
  const auto dstatus = dec->wait();
  if (job.cancelled()) return cancelled_error();
  // A decoder that failed (a missing or unreadable input) says why.
  if (!dstatus.success()) return Error{exit_failure_text(dstatus, dec->stderr_tail())};
  if (enc.frames() == 0) return Error{invalid_output_text(job.output)};
  return enc.finish();
}

// What every export shares: the checks, a place among the running exports,
// the output file "<prefix><uuid>.<ext>", the job's registration for
// cancelling and progress, the time limit without a job id, and the answer.
// `way` makes the file and answers its size.
template <class Way>
AnimationResult run_export(GifSessions& registry, const ExportRequest& request, rmbg::RmbgState* rmbg,
                           const std::string& prefix, const char* log_prefix, Way&& way) {
  const GifOptions& o = request.options;
  if (o.transparent) {
    if (auto fits = check_transparent_size(o); !fits) return AnimationResult::failure(fits.error());
  }
  if (!ffmpeg_env::ensure_ffmpeg()) return AnimationResult::failure(kNoFfmpeg);
  const Format format = o.output_format();
  const std::string extension = extension_of(format);
  if (o.transparent) {
    if (!rmbg) return AnimationResult::failure("RmbgState is not registered");
    if (auto model = rmbg->model_path(); !model) return AnimationResult::failure(model.error());
  }

  auto place = registry.reserve_export();
  if (!place) return AnimationResult::failure(place.error());
  auto dir = registry.images_dir();
  if (!dir) return AnimationResult::failure(dir.error());
  Job job{request, Range{request.input_path, number_text(request.start_time), number_text(request.duration)},
          fs::path(*dir) / (prefix + random_uuid() + "." + extension), std::make_shared<JobControl>(), {}};
  if (request.job_id) {
    registry.register_job(*request.job_id, job.control);
    if (registry.config().emit) job.progress = ProgressReporter(registry.config().emit, *request.job_id);
  }

  // Without a job id nobody can cancel it: a time limit ends it instead (an
  // input that never delivers, such as a pipe nobody writes, would hold the
  // call and its FFmpeg for ever).
  std::optional<JobDeadline> deadline;
  if (!request.job_id) deadline.emplace(job.control, registry.config().export_time_limit);

  Result<std::uint64_t> size = way(job);
  if (request.job_id) registry.unregister_job(*request.job_id, job.control);
  const bool out_of_time = deadline && deadline->expired();
  deadline.reset();
  if (!size) {
    remove_quietly({job.output});
    if (out_of_time) {
      return AnimationResult::failure(
          "动图生成超过 " +
          std::to_string((registry.config().export_time_limit.count() + 999) / 1000) +
          " 秒仍未结束，已终止（调用未带 jobId，无法取消）");
    }
    return AnimationResult::failure(job.cancelled() ? kCancelledText : size.error());
  }

  AnimationResult r;
  r.path = platform::path_text(job.output);
  r.format = extension;
  r.extension = extension;
  r.size = *size;
  r.success = 1;
  log::unterminated(log::Level::Info, std::string(log_prefix) + r.path + "，大小：" + std::to_string(r.size));
  return r;
}

}  // namespace

AnimationResult generate_animation(GifSessions& registry, const ExportRequest& request,
                                   std::shared_ptr<rmbg::RmbgState> rmbg) {
  const GifOptions& o = request.options;
  if (o.transparent) {
    return run_export(registry, request, rmbg.get(), "fast_trans_", "[generate_gif_ffmpeg]返回透明生成路径：",
                      [&](Job& job) {
                        return frames_way(job, decoder_args(job.range, o), nullptr, rmbg.get(),
                                          std::floor(request.duration * o.fps));
                      });
  }
  return run_export(registry, request, nullptr, "fast_", "[generate_gif_ffmpeg]返回生成路径：", [&](Job& job) {
    return o.output_format() == Format::Webp ? webp_way(job) : gif_way(job);
  });
}

AnimationResult generate_edit_animation(GifSessions& registry, const EditRequest& request,
                                        std::shared_ptr<rmbg::RmbgState> rmbg) {
  const GifOptions& o = request.range.options;
  std::optional<WatermarkLayer> watermark;
  if (!request.watermark.empty()) {
    auto layer = WatermarkLayer::from_rgba(request.watermark, o.width, o.height);
    if (!layer) return AnimationResult::failure(layer.error());
    if (!layer->empty()) watermark = std::move(*layer);
  }
  return run_export(registry, request.range, o.transparent ? rmbg.get() : nullptr, "edit_",
                    "[generate_gif_edit]返回生成路径：", [&](Job& job) {
                      return frames_way(job, edit_decoder_args(job.range, o, request.crop, request.frames),
                                        watermark ? &*watermark : nullptr, o.transparent ? rmbg.get() : nullptr,
                                        static_cast<double>(request.frames));
                    });
}

}  // namespace fennlow::gif
