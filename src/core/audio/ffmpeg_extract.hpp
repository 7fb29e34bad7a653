// The FFmpeg path: runs the given FFmpeg (started through the FFmpeg
// environment) to write 44100 Hz stereo 16-bit PCM, then reads the result's
// header.
#pragma once

#include <string>

#include "core/audio/wav_header.hpp"
#include "lib/result.hpp"

namespace fennlow::audio {

Result<WavInfo> extract_with_ffmpeg(const std::string& ffmpeg, const std::string& media_path,
                                    const std::string& wav_path);

}  // namespace fennlow::audio
