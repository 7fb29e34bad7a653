// Commands of the FFmpeg environment: three status queries, the
// installed-software scan and the general FFmpeg runner.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::ffmpeg_env {
// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();
}  // namespace fennlow::ffmpeg_env

namespace fennlow::commands {

// check_ffmpeg_available: whether FFmpeg runs (cached probe; never scans).
CommandResult check_ffmpeg_available(CallContext& ctx);
// get_ffmpeg_status: FFmpegStatus {available, phase1_success, phase2_success,
// phase2_scanned, path}; never scans.
CommandResult get_ffmpeg_status(CallContext& ctx);
// get_ffmpeg_path: the remembered FFmpeg path, or null.
CommandResult get_ffmpeg_path(CallContext& ctx);
// scan_ffmpeg_from_third_party: the installed-software scan (once per process).
CommandResult scan_ffmpeg_from_third_party(CallContext& ctx);
// run_ffmpeg_command {args}: FFmpeg's standard output, or an error text.
CommandResult run_ffmpeg_command(CallContext& ctx);

}  // namespace fennlow::commands
