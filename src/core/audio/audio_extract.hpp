// Audio extraction with a cache keyed by the source file's fingerprint:
// <cache>/audio/<hash_id>.wav (16-bit PCM) and <hash_id>.peak.json (waveform
// peaks). Uses FFmpeg when `ffmpeg` is on PATH, otherwise the built-in
// decoder.
#pragma once

#include <cstdint>
#include <string>

#include "lib/result.hpp"

namespace fennlow::audio {

struct AudioExtractResult {
  std::string wav_path;
  std::string peak_path;
  double duration = 0.0;  // sample frames / sample rate
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

// `cache_dir`, when not empty, becomes the work directory (set_work_dir)
// before the cache folder is chosen.
Result<AudioExtractResult> extract_audio(const std::string& video_path,
                                         const std::string& cache_dir);

}  // namespace fennlow::audio
