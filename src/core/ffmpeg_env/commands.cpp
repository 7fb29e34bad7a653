#include "core/ffmpeg_env/commands.hpp"

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "core/ffmpeg_env/runner.hpp"

namespace fennlow::commands {

namespace {
Json path_json() {
  auto p = ffmpeg_env::ffmpeg_path();
  return p ? Json(*p) : Json(nullptr);
}
}  // namespace

CommandResult check_ffmpeg_available(CallContext&) {
  return CommandResult::ok(ffmpeg_env::probe_ffmpeg());
}

CommandResult get_ffmpeg_status(CallContext&) {
  Json status = Json::object();
  status["available"] = ffmpeg_env::probe_ffmpeg();
  status["phase1_success"] = ffmpeg_env::phase1_success();
  status["phase2_success"] = ffmpeg_env::phase2_success();
  status["phase2_scanned"] = ffmpeg_env::phase2_scanned();
  status["path"] = path_json();
  return CommandResult::ok(std::move(status));
}

CommandResult get_ffmpeg_path(CallContext&) { return CommandResult::ok(path_json()); }

CommandResult scan_ffmpeg_from_third_party(CallContext&) {
  return CommandResult::ok(ffmpeg_env::scan_installed_software());
}

CommandResult run_ffmpeg_command(CallContext& ctx) {
  auto out = ffmpeg_env::run_ffmpeg(ctx.args.texts(0));
  if (!out) return CommandResult::error(out.error());
  return CommandResult::ok(std::move(*out));
}

}  // namespace fennlow::commands
