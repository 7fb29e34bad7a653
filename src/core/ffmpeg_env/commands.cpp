/*
 * Exposes the FFmpeg environment as commands: each handler calls into ffmpeg_env and wraps the
 * answer as a successful CommandResult, or as an error for a failed run. command_rows() binds each
 * command name to its argument list, its sync or async kind and its handler, in one table built
 * once.
 */
#include "core/ffmpeg_env/commands.hpp"

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "core/ffmpeg_env/runner.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

namespace {
// Returns JSON null while no FFmpeg path has been remembered.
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
  // probe_ffmpeg, phase1_success and ffmpeg_path each wait for a stage 1 running in the
  // background, so this status call can block until it ends.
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
  // The "args" text array is passed straight to run_ffmpeg; a failure becomes an error result
  // carrying its text.
  auto out = ffmpeg_env::run_ffmpeg(ctx.args.texts("args"));
  if (!out) return CommandResult::error(out.failure());
  return CommandResult::ok(std::move(*out));
}

}  // namespace fennlow::commands

namespace fennlow::ffmpeg_env {

const std::vector<CommandSpec>& command_rows() {
  using namespace commands;
  using enum ArgType;
  // This is the only row that takes an argument and the only one marked Async.
  static const std::vector<CommandSpec> rows = {
      {"check_ffmpeg_available", {}, CommandKind::Sync, check_ffmpeg_available},
      {"get_ffmpeg_status", {}, CommandKind::Sync, get_ffmpeg_status},
      {"get_ffmpeg_path", {}, CommandKind::Sync, get_ffmpeg_path},
      {"scan_ffmpeg_from_third_party", {}, CommandKind::Sync, scan_ffmpeg_from_third_party},
      {"run_ffmpeg_command", {{"args", TextArray}}, CommandKind::Async, run_ffmpeg_command},
  };
  return rows;
}

}  // namespace fennlow::ffmpeg_env
