/*
 * Implements the animation command handlers and their table rows. Each handler first fetches
 * GifSessions from the shared registry. init and cancel answer an error when it is missing, while
 * finish and both generate commands answer a failed AnimationResult instead. Options are parsed
 * and range-checked by options_arg and crop by crop_arg, both reporting as invalid-argument text
 * for the command. The work then goes to GifSessions or to generate_animation /
 * generate_edit_animation, with RmbgState passed along as fetched.
 */
#include "media_backends/gif/commands.hpp"

#include <cmath>
#include <optional>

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
  // Parsing comes first and range checks second; either failure is wrapped as an invalid `options`
  // argument of this command.
  auto o = parse_gif_options(value);
  if (!o) return Error{invalid_args_text("options", ctx.command, o.error())};
  if (auto r = check_ranges(*o, check_height); !r) {
    return Error{invalid_args_text("options", ctx.command, r.error())};
  }
  return o;
}

// Most frames one edit-mode export makes (ten minutes at the top rate).
constexpr double kMaxEditFrames = 600.0 * 100;

// The crop argument: {x, y, width, height} in source pixels, rounded to
// whole ones; a width or height of 0 means no crop.
Result<std::optional<Crop>> crop_arg(const CallContext& ctx, const Json& value) {
  // Every crop failure is tagged ErrorKind::InvalidArgument and names the crop argument.
  auto bad = [&](const std::string& why) { return Error{invalid_args_text("crop", ctx.command, why), ErrorKind::InvalidArgument}; };
  if (!value.is_object()) return bad(invalid_type(value, "an object {x, y, width, height}"));
  double v[4];
  const char* keys[] = {"x", "y", "width", "height"};
  for (int i = 0; i < 4; ++i) {
    auto it = value.find(keys[i]);
    if (it == value.end()) return bad(std::string("missing field `") + keys[i] + "`");
    if (!it->is_number()) return bad(invalid_type(*it, "a number"));
    // Values are rounded before the range check: 65535.4 becomes 65535 and passes, while 65535.6
    // becomes 65536 and is refused. A non-number is refused before rounding.
    v[i] = std::round(it->get<double>());
    if (!(v[i] >= 0 && v[i] <= 65535)) return bad(std::string("`") + keys[i] + "` out of range");
  }
  // All four fields are still validated, but a zero width or height then gives no crop at all.
  if (v[2] == 0 || v[3] == 0) return std::optional<Crop>{};
  return std::optional<Crop>{Crop{static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
                                  static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3])}};
}

}  // namespace

CommandResult init_gif_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  auto options = options_arg(ctx, ctx.args.json("options"), true);
  if (!options) return CommandResult::error(options.failure());
  // RmbgState is passed as fetched, even when the registry holds none.
  return CommandResult::of(sessions->init(ctx.args.text("id"), *options, ctx.shared.get<rmbg::RmbgState>()));
}

CommandResult add_frame_to_session(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  // Per the header, an empty buffer marks the end of the frames.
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

CommandResult generate_gif_edit(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::ok(AnimationResult::failure(kNotRegistered).to_json());
  EditRequest request;
  request.range.input_path = ctx.args.text("inputPath");
  request.range.start_time = ctx.args.number("startTime");
  request.range.duration = ctx.args.number("duration");
  auto options = options_arg(ctx, ctx.args.json("options"), true);
  if (!options) return CommandResult::error(options.failure());
  request.range.options = *options;
  // Must be a whole number from 1 to 60000: 0, 2.5 and NaN all fail, NaN because its comparisons
  // are false.
  const double frames = ctx.args.number("frames");
  if (!(frames >= 1 && frames <= kMaxEditFrames) || frames != std::floor(frames)) {
    return CommandResult::error(Error{invalid_args_text("frames", ctx.command,
                                                        "expected a whole number from 1 to " +
                                                            std::to_string(static_cast<int>(kMaxEditFrames))),
                                      ErrorKind::InvalidArgument});
  }
  // After the check the value is a whole number within range, so the cast keeps it exactly.
  request.frames = static_cast<std::uint64_t>(frames);
  // A crop with zero width or height leaves request.crop empty.
  if (ctx.args.has("crop")) {
    auto crop = crop_arg(ctx, ctx.args.json("crop"));
    if (!crop) return CommandResult::error(crop.failure());
    request.crop = *crop;
  }
  if (ctx.args.has("watermark")) request.watermark = ctx.args.take_bytes("watermark");
  if (ctx.args.has("jobId")) request.range.job_id = ctx.args.text("jobId");
  return CommandResult::ok(
      generate_edit_animation(*sessions, request, ctx.shared.get<rmbg::RmbgState>()).to_json());
}

CommandResult cancel_animation_job(CallContext& ctx) {
  auto sessions = ctx.shared.get<GifSessions>();
  if (!sessions) return CommandResult::error(kNotRegistered);
  return CommandResult::ok(sessions->cancel(ctx.args.text("id")));
}

// The rows are built once on first call; the returned reference stays valid for the rest of the
// program.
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
      // Edit mode's frames made from the file by the host.
      {"generate_gif_edit",
       {{"inputPath", Path},
        {"startTime", Number},
        {"duration", Number},
        {"frames", Number},
        {"options", Any},
        {"crop", Any, true},
        {"watermark", ArgType::Bytes, true},
        {"jobId", Text, true}},
       kAsync, generate_gif_edit},
  };
  return rows;
}

}  // namespace fennlow::gif
