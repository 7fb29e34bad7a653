// Writes interleaved 16-bit PCM to a RIFF/WAVE file. One or two channels get
// the plain 16-byte "fmt " chunk (format tag 1); three or more get the
// extensible form (tag 0xFFFE, 16 valid bits, a channel mask with the lowest
// min(channels, 18) bits set, PCM sub-format). The chunk sizes start as
// 0xFFFFFFFF and are written by finish(), so an unfinished file never passes
// read_wav_header().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "lib/result.hpp"

namespace fennlow::audio {

class WavWriter {
 public:
  static Result<std::unique_ptr<WavWriter>> create(const std::string& path,
                                                   std::uint32_t sample_rate,
                                                   std::uint16_t channels);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends `count` samples (already interleaved).
  Result<void> write(const std::int16_t* samples, std::size_t count);
  // Writes the final chunk sizes and closes the file.
  Result<void> finish();

  std::uint64_t samples_written() const { return samples_; }
  std::uint16_t channels() const { return channels_; }
  std::uint32_t sample_rate() const { return rate_; }

 private:
  WavWriter() = default;
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  std::uint32_t rate_ = 0;
  std::uint16_t channels_ = 0;
  std::uint32_t header_bytes_ = 0;  // everything before the first sample
  std::uint64_t samples_ = 0;
};

}  // namespace fennlow::audio
