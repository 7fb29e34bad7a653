// Animation export commands. Each reaches the session record (GifSessions)
// and, where it needs it, RmbgState through the shared registry.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::gif {

// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();

// id: text, options: GifOptions -> null.
CommandResult init_gif_session(CallContext& ctx);
// id: text, rgbaPixels: bytes (one frame, or empty for the end) -> null.
CommandResult add_frame_to_session(CallContext& ctx);
// id: text -> AnimationResult (never an error).
CommandResult finish_gif_session(CallContext& ctx);
// inputPath: text, startTime: number, duration: number, options: GifOptions,
// jobId: text (optional: progress events and cancellation) -> AnimationResult.
CommandResult generate_gif_ffmpeg(CallContext& ctx);
// Edit mode from the file: inputPath, startTime, duration, frames: number
// (whole, at least 1), options: GifOptions (width x height exact), crop:
// {x, y, width, height} in source pixels (optional), watermark: bytes (the
// RGBA layer of the output size, optional), jobId (optional) ->
// AnimationResult.
CommandResult generate_gif_edit(CallContext& ctx);
// id: a session id or a jobId -> boolean: whether anything was cancelled.
CommandResult cancel_animation_job(CallContext& ctx);

}  // namespace fennlow::gif
