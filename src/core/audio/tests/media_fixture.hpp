// Helpers shared by the audio tests: temporary folders, the real ffmpeg and
// ffprobe (resolved once, before any test hides them from PATH), reference
// decodes and little-endian readers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fennlow::audio::testing {

namespace fs = std::filesystem;

// A fresh folder under the system temp dir, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Replaces PATH for the lifetime of the guard and restores it afterwards.
class PathGuard {
 public:
  explicit PathGuard(const std::string& value);
  ~PathGuard();

 private:
  std::optional<std::string> saved_;
};

// Absolute paths of the real tools (empty when missing).
const std::string& real_ffmpeg();
const std::string& real_ffprobe();
bool has_encoder(const std::string& name);

// Runs the real ffmpeg with `args` (after "-v error -y"); returns its error
// output on failure, empty on success.
std::string run_ffmpeg(const std::vector<std::string>& args);

// Decodes the first audio track with the ffmpeg CLI to interleaved samples in
// the decoder's own sample format, then applies the 16-bit conversion rule:
// what the built-in decoder must produce, sample for sample.
std::optional<std::vector<std::int16_t>> reference_samples(const std::string& media);

// Fields of the first audio track as ffprobe prints them, comma-separated.
std::string probe_stream(const std::string& media, const std::string& fields);
// The sample format ("fltp", "s16" ...) of the first block that the default
// decoder yields. Taken from a decoded frame: the track's own description can
// name another decoder's format (mp2 has a float and a fixed-point decoder).
std::string probe_sample_fmt(const std::string& media);

std::vector<std::uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::int16_t> wav_samples(const std::string& path);  // from the "data" chunk

std::uint16_t le16(const std::uint8_t* p);
std::uint32_t le32(const std::uint8_t* p);

// A canonical 16-bit PCM WAV with the given samples (plain "fmt " chunk).
std::vector<std::uint8_t> make_wav(std::uint32_t rate, std::uint16_t channels,
                                   const std::vector<std::int16_t>& samples);

}  // namespace fennlow::audio::testing
