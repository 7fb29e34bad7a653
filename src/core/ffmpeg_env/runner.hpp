// Runs FFmpeg with an argument list and collects its output.
#pragma once

#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::ffmpeg_env {

// Makes sure FFmpeg is usable (ensure_ffmpeg), then runs the remembered
// executable (else the bare name `ffmpeg`) with `args`, each element one
// argument, standard input closed. Returns FFmpeg's standard output, or the
// error text for "not usable", "cannot start" and a non-zero exit (which
// carries the exit code and standard error).
Result<std::string> run_ffmpeg(const std::vector<std::string>& args);

}  // namespace fennlow::ffmpeg_env
