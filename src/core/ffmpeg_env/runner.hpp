// Runs FFmpeg with an argument list and collects its output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::ffmpeg_env {

// Makes sure FFmpeg is usable (ensure_ffmpeg), then runs the remembered
// executable (else the bare name `ffmpeg`) with `args`, each element one
// argument, standard input closed. Returns FFmpeg's standard output, or the
// error text for "not usable", "cannot start" and a non-zero exit (which
// carries the exit code and standard error).
Result<std::string> run_ffmpeg(const std::vector<std::string>& args);

// The argument vector that starts FFmpeg with `args`: the remembered
// executable, else the bare name `ffmpeg` (found on the prepared PATH). For
// callers that drive the process themselves (pipes, progress, cancellation).
std::vector<std::string> ffmpeg_argv(const std::vector<std::string>& args);

// The failure text of an FFmpeg run that exited with `exit_code`, carrying
// (the tail of) its standard error.
std::string ffmpeg_failure_text(int exit_code, std::string_view stderr_text);

}  // namespace fennlow::ffmpeg_env
