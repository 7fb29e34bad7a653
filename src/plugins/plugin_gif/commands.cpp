/*
 * Command handlers for animation export. Each looks up the shared GifSessions and reads its
 * positional arguments, then delegates. A session is set up with options, fed frames one by one
 * and finished; alternatively generate_gif_ffmpeg makes a result from an input file in one call,
 * and a job can be cancelled. Init, add and cancel report failures as command errors. Finish and
 * generate always succeed at the command level and carry any failure inside the AnimationResult
 * JSON.
 */
#include "plugins/plugin_gif/commands.hpp"

#include "lib/commands/arg_errors.hpp"
#include "plugins/plugin_gif/export.hpp"
#include "plugins/plugin_gif/gif_options.hpp"
#include "plugins/plugin_gif/sessions.hpp"
#include "plugins/plugin_rmbg/rmbg_state.hpp"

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
  // A missing registration shows up as a falsy lookup; the handler then fails before reading any
  // argument.
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  auto options = options_arg(ctx, ctx.args.json(1), true);
  if (!options) return CommandResult::error(options.error());
  auto r = sessions->init(ctx.args.text(0), *options, ctx.shared.get<rmbg::RmbgState>());
  if (!r) return CommandResult::error(r.error());
  return CommandResult::ok();
}

CommandResult add_frame_to_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  // The frame arrives as argument 1 and is handed over through take_bytes.
  auto r = sessions->add_frame(ctx.args.text(0), ctx.args.take_bytes(1));
  if (!r) return CommandResult::error(r.error());
  return CommandResult::ok();
}

CommandResult finish_gif_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  // Even without the registry the reply is an AnimationResult, so callers always get the same JSON
  // shape.
  if (!sessions) return CommandResult::ok(AnimationResult::failure(kNotRegistered).to_json());
  return CommandResult::ok(sessions->finish(ctx.args.text(0)).to_json());
}

CommandResult generate_gif_ffmpeg(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::ok(AnimationResult::failure(kNotRegistered).to_json());
  ExportRequest request;
  request.input_path = ctx.args.text(0);
  request.start_time = ctx.args.number(1);
  request.duration = ctx.args.number(2);
  // The height is FFmpeg's to derive unless the frames are made exactly.
  const Json& raw = ctx.args.json(3);
  // The options are parsed once here only to read the transparent flag. With transparent true the
  // height is range-checked. With false, or when this parse fails, it is not, and options_arg then
  // reports any parse error itself.
  auto transparent = parse_gif_options(raw);
  auto options = options_arg(ctx, raw, transparent && transparent->transparent);
  if (!options) return CommandResult::error(options.error());
  request.options = *options;
  // The job id is optional and is set only when a fifth argument is present.
  if (ctx.args.has(4)) request.job_id = ctx.args.text(4);
  return CommandResult::ok(
      generate_animation(*sessions, request, ctx.shared.get<rmbg::RmbgState>()).to_json());
}

CommandResult cancel_animation_job(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  return CommandResult::ok(sessions->cancel(ctx.args.text(0)));
}

}  // namespace fennlow::gif
