#include "media_backends/gif/commands.hpp"

#include "lib/commands/arg_errors.hpp"
#include "media_backends/gif/export.hpp"
#include "media_backends/gif/gif_options.hpp"
#include "media_backends/gif/sessions.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::gif {

namespace {

constexpr const char* kNotRegistered = "GifSessions is not registered";

// The options argument, converted and range-checked; the argument error
// text otherwise.
Result<GifOptions> options_arg(const CallContext& ctx, const Json& value, bool check_height) {
  auto o = parse_gif_options(value);
  if (!o) return Error{invalid_args_text("options", ctx.command, o.error())};
  if (auto r = check_ranges(*o, check_height); !r) {
    return Error{invalid_args_text("options", ctx.command, r.error())};
  }
  return o;
}

}  // namespace

CommandResult init_gif_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  auto options = options_arg(ctx, ctx.args.json("options"), true);
  if (!options) return CommandResult::error(options.failure());
  return CommandResult::of(sessions->init(ctx.args.text("id"), *options, ctx.shared.get<rmbg::RmbgState>()));
}

CommandResult add_frame_to_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  return CommandResult::of(sessions->add_frame(ctx.args.text("id"), ctx.args.take_bytes("rgbaPixels")));
}

CommandResult finish_gif_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::ok(AnimationResult::failure(kNotRegistered).to_json());
  return CommandResult::ok(sessions->finish(ctx.args.text("id")).to_json());
}

CommandResult generate_gif_ffmpeg(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::ok(AnimationResult::failure(kNotRegistered).to_json());
  ExportRequest request;
  request.input_path = ctx.args.text("inputPath");
  request.start_time = ctx.args.number("startTime");
  request.duration = ctx.args.number("duration");
  // The height is FFmpeg's to derive unless the frames are made exactly.
  const Json& raw = ctx.args.json("options");
  auto transparent = parse_gif_options(raw);
  auto options = options_arg(ctx, raw, transparent && transparent->transparent);
  if (!options) return CommandResult::error(options.failure());
  request.options = *options;
  if (ctx.args.has("jobId")) request.job_id = ctx.args.text("jobId");
  return CommandResult::ok(
      generate_animation(*sessions, request, ctx.shared.get<rmbg::RmbgState>()).to_json());
}

CommandResult cancel_animation_job(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  return CommandResult::ok(sessions->cancel(ctx.args.text("id")));
}

const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  constexpr CommandKind kAsync = CommandKind::Async;
  static const std::vector<CommandSpec> rows = {
      // `options` is an object or the six-value array, read by the handler.
      {"init_gif_session", {{"id", Text}, {"options", Any}}, kAsync, init_gif_session},
      {"add_frame_to_session", {{"id", Text}, {"rgbaPixels", ArgType::Bytes}}, kAsync, add_frame_to_session},
      {"finish_gif_session", {{"id", Text}}, kAsync, finish_gif_session},
      {"generate_gif_ffmpeg",
       {{"inputPath", Path}, {"startTime", Number}, {"duration", Number}, {"options", Any}, {"jobId", Text, true}},
       kAsync, generate_gif_ffmpeg},
      {"cancel_animation_job", {{"id", Text}}, kAsync, cancel_animation_job},
  };
  return rows;
}

}  // namespace fennlow::gif
