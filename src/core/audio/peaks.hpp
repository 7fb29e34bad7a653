// Waveform peaks: one value per 50 ms block of a 16-bit WAV, the largest
// sample magnitude in the block scaled by 2^-15 (|-32768| counts as 32768,
// so a full-scale negative sample gives exactly 1.0). The WAV is streamed in
// large slices, never held in memory as a whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::audio {

struct PeakData {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::vector<float> data;
};

Result<PeakData> compute_peaks(const std::string& wav_path);

// Compact JSON with the keys in the order version, channels, sample_rate,
// data: {"version":"1.0","channels":2,"sample_rate":44100,"data":[...]}
std::string serialize_peaks(const PeakData& peaks);

// Writes through a temporary file in the same folder and renames it over
// `path`, so a reader never sees half a file.
Result<void> write_peak_file(const std::string& path, const PeakData& peaks);

}  // namespace fennlow::audio
