// Reading the header of a 16-bit PCM WAV file: the cache check, the FFmpeg
// result and the peak computation all start here.
#pragma once

#include <cstdint>
#include <string>

#include "lib/result.hpp"

namespace fennlow::audio {

struct WavInfo {
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::uint16_t block_align = 0;   // bytes per frame: channels * 2
  std::uint64_t data_offset = 0;   // file offset of the first sample
  std::uint64_t data_bytes = 0;    // size of the "data" chunk

  std::uint64_t frames() const { return block_align ? data_bytes / block_align : 0; }
  std::uint64_t samples() const { return data_bytes / 2; }
  double duration() const {
    return sample_rate ? static_cast<double>(frames()) / sample_rate : 0.0;
  }
};

// Accepts RIFF/WAVE with integer PCM, 16 bits per sample, in the plain
// (format tag 1) or extensible form. A "data" chunk that claims more bytes
// than the file holds (an unfinished or truncated file) is an error, so such
// a file is never mistaken for a finished extraction.
Result<WavInfo> read_wav_header(const std::string& path);

}  // namespace fennlow::audio
