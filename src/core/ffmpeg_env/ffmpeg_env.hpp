// The FFmpeg environment: makes sure an FFmpeg executable can be started by
// the bare name `ffmpeg` and remembers where it is.
//
// Stage 1 (start-up): use an FFmpeg that already runs, else put the copy in
// the resource folder (resources/ffmpeg/) first on the process PATH.
// Stage 2 (on demand, at most once per process): look for an FFmpeg inside
// installed video software and put its folder first on PATH.
//
// The state is process-wide. Flags are relaxed atomics; the remembered path
// has its own mutex. Nothing here throws: failures are false results and
// log lines tagged "[FFmpegEnv]".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/ffmpeg_env/scan.hpp"
#include "lib/result.hpp"

namespace fennlow::ffmpeg_env {

// True when `ffmpeg -version` starts and exits with 0. A success is
// remembered for the life of the process and answered without starting
// anything again.
bool probe_ffmpeg();

// probe_ffmpeg(); when false, the installed-software scan and a second probe.
bool ensure_ffmpeg();

// Stage 1 with the application's resource directory, or with the error
// that asking for it produced.
void setup_resource_ffmpeg(const Result<std::filesystem::path>& resource_dir);

// Stage 1 for start-up: the resource directory is the executable's folder.
void ffmpeg_stage1();

// Stage 1 handed to `post` (a worker) so that start-up does not wait for
// FFmpeg to start: until it has finished, every question below (probe,
// ensure, path, phase-1 result, the scan) waits for it and then answers as
// after a synchronous stage 1.
void start_ffmpeg_stage1(const std::function<void(std::function<void()>)>& post);

// Stage 2. True when FFmpeg is usable afterwards. A second call returns
// false at once (true if FFmpeg became usable meanwhile), also while the
// first is still running.
bool scan_installed_software();
// Stage 2 over the given sources (scan_installed_software uses the
// system's).
bool scan_installed_software(const ScanSources& sources);

// Full path of the FFmpeg in use, when known.
std::optional<std::string> ffmpeg_path();

bool phase1_success();
bool phase2_success();
bool phase2_scanned();

}  // namespace fennlow::ffmpeg_env
