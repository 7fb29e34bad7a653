// Starting FFmpeg. Every FFmpeg the program runs is started here, so which
// executable runs is decided in one place: the one the environment
// remembered (ffmpeg_path), else `ffmpeg` on the process PATH.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/result.hpp"
#include "platform/process.hpp"

namespace fennlow::ffmpeg_env {

// The FFmpeg that can be started right now without probing or scanning:
// the remembered executable, else `ffmpeg` found on PATH; none when neither.
std::optional<std::string> ffmpeg_at_hand();

// Starts `executable` with `args` (each element one argument, no shell,
// standard input closed) and collects its output; the caller decides what
// the exit status means. The error text is the reason it could not start.
Result<platform::Process::Output> capture_ffmpeg(const std::string& executable,
                                                 const std::vector<std::string>& args);

// How long one run_ffmpeg may take. The page's runs (media probes,
// thumbnails, short conversions) take seconds; an input that never
// delivers (a pipe nobody writes) would otherwise hold the call for ever.
inline constexpr std::chrono::milliseconds kRunFfmpegLimit{std::chrono::minutes(10)};

// Makes sure FFmpeg is usable (ensure_ffmpeg), then runs the remembered
// executable (else the bare name `ffmpeg`) with `args`. Returns FFmpeg's
// standard output, or the error text for "not usable", "cannot start", a
// run past `limit` (killed) and a non-zero exit (which carries the exit
// code and standard error).
Result<std::string> run_ffmpeg(const std::vector<std::string>& args,
                               std::chrono::milliseconds limit = kRunFfmpegLimit);

// The argument vector that starts FFmpeg with `args`: the remembered
// executable, else the bare name `ffmpeg` (found on the prepared PATH). For
// callers that drive the process themselves (pipes, progress, cancellation).
std::vector<std::string> ffmpeg_argv(const std::vector<std::string>& args);

// `path` as an FFmpeg input that can only be read from the file system:
// "-protocol_whitelist", "file", "-i", "file:<path>". The whitelist keeps
// FFmpeg on files for anything the input refers to (playlist entries, a
// concat list); the "file:" form makes a name such as "http://h/v.mp4",
// "concat:a.mp4|b.mp4" or "subfile:,,start,0,end,9,,:v.mp4" a file name.
std::vector<std::string> file_input_args(const std::string& path);

// `path` as an FFmpeg output file name ("file:<path>"), for outputs whose
// folder comes from outside.
std::string file_output_arg(const std::string& path);

// The failure text of an FFmpeg run that exited with `exit_code`, carrying
// (the tail of) its standard error.
std::string ffmpeg_failure_text(int exit_code, std::string_view stderr_text);

}  // namespace fennlow::ffmpeg_env
