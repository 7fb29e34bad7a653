// The built-in path: decodes the first audio track of a media file with
// FFmpeg's libraries (libavformat/libavcodec, linked in, no child process)
// and writes it as 16-bit PCM WAV at the track's own rate and channel count.
// No resampling and no channel mixing.
#pragma once

#include <cstdint>
#include <string>

#include "lib/result.hpp"

namespace fennlow::audio {

struct DecodedAudio {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint64_t samples_written = 0;  // interleaved samples, all channels
  double duration = 0.0;              // samples_written / channels / sample_rate
};

// Fails with "未找到音频轨道" when the file has no audio track with a known
// codec, and with the library's or the operating system's text otherwise.
Result<DecodedAudio> decode_to_wav(const std::string& media_path, const std::string& wav_path);

}  // namespace fennlow::audio
