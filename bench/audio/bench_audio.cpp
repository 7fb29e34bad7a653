// Audio extraction figures, side by side in one run:
//   1. the built-in decoder vs the FFmpeg child process on the same file
//      (a 10-minute 44.1 kHz stereo AAC/MP4 made with ffmpeg; --minutes N)
//   2. waveform peak throughput in MB/s of WAV, streamed, against a baseline
//      that loads all samples into memory first (target: >= 500 MB/s). The
//      baseline is compiled with the same -O3 as the peaks code, and the two
//      run in turn.
//
// Usage: bench_audio [--minutes N] [--media FILE]
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/audio/builtin_decoder.hpp"
#include "core/audio/ffmpeg_extract.hpp"
#include "core/audio/peaks.hpp"
#include "core/audio/wav_header.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace fennlow::audio;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// CPU time of this process: the peak figures stay meaningful on a machine
// that other jobs keep busy.
double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long max_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The plain approach: every sample in memory, then one pass per block.
std::vector<float> peaks_whole_file(const std::string& wav) {
  auto info = read_wav_header(wav);
  if (!info) return {};
  std::ifstream in(wav, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(info->data_offset));
  std::vector<std::int16_t> all(info->samples());
  in.read(reinterpret_cast<char*>(all.data()), static_cast<std::streamsize>(all.size() * 2));
  const std::size_t block = info->sample_rate / 20 * info->channels;
  std::vector<float> out;
  for (std::size_t at = 0; at < all.size(); at += block) {
    int m = 0;
    const std::size_t end = std::min(all.size(), at + block);
    for (std::size_t i = at; i < end; ++i) m = std::max(m, std::abs(int{all[i]}));
    out.push_back(static_cast<float>(m) * 0x1p-15f);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int minutes = 10;
  std::string media;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--minutes") && i + 1 < argc) minutes = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--media") && i + 1 < argc) media = argv[++i];
  }

  const fs::path dir = fs::temp_directory_path() / ("fennlow-bench-audio-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  if (media.empty()) {
    media = (dir / "source.mp4").string();
    std::printf("making a %d-minute 44.1 kHz stereo AAC/MP4 with ffmpeg...\n", minutes);
    auto out = fennlow::platform::run_capture(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "aevalsrc=exprs=0.5*sin(2*PI*440*t)+0.2*random(0)|0.4*sin(2*PI*660*t):s=44100:d=" +
             std::to_string(minutes * 60),
         "-c:a", "aac", "-b:a", "128k", media});
    if (!out || !out->status.success()) {
      std::fprintf(stderr, "cannot make the source: %s\n", out ? out->err.c_str() : out.error().c_str());
      return 1;
    }
  }
  const double source_mb = static_cast<double>(fs::file_size(media)) / 1e6;
  std::printf("source: %s (%.1f MB)\n\n", media.c_str(), source_mb);

  // 1. Extraction paths.
  const std::string wav_builtin = (dir / "builtin.wav").string();
  const std::string wav_ffmpeg = (dir / "ffmpeg.wav").string();

  auto t0 = Clock::now();
  auto decoded = decode_to_wav(media, wav_builtin);
  const double t_builtin = seconds_since(t0);
  if (!decoded) {
    std::fprintf(stderr, "built-in path failed: %s\n", decoded.error().c_str());
    return 1;
  }
  t0 = Clock::now();
  auto via_ffmpeg = extract_with_ffmpeg(media, wav_ffmpeg);
  const double t_ffmpeg = seconds_since(t0);
  if (!via_ffmpeg) {
    std::fprintf(stderr, "FFmpeg path failed: %s\n", via_ffmpeg.error().c_str());
    return 1;
  }
  std::printf("%-34s %10s %12s %10s\n", "extraction", "seconds", "x realtime", "vs FFmpeg");
  std::printf("%-34s %10.2f %12.0f %9.2fx\n", "built-in decoder (in process)", t_builtin,
              decoded->duration / t_builtin, t_ffmpeg / t_builtin);
  std::printf("%-34s %10.2f %12.0f %9.2fx\n", "FFmpeg child process (baseline)", t_ffmpeg,
              via_ffmpeg->duration() / t_ffmpeg, 1.0);
  std::printf("  (built-in keeps the source's %u Hz / %u ch; FFmpeg writes 44100 Hz / 2 ch)\n\n",
              decoded->sample_rate, decoded->channels);

  // 2. Peaks, on the FFmpeg WAV (warm page cache: the file was just written).
  // Peak memory first, each way once, the streamed one first (the process's
  // high-water mark only grows); then the timed rounds, the two in turn.
  const double wav_mb = static_cast<double>(fs::file_size(wav_ffmpeg)) / 1e6;
  auto streamed = compute_peaks(wav_ffmpeg);
  const std::size_t n_stream = streamed ? streamed->data.size() : 0;
  const long rss_after_stream = max_rss_mb();
  const std::size_t n_whole = peaks_whole_file(wav_ffmpeg).size();
  const long rss_after_whole = max_rss_mb();

  constexpr int kRounds = 9;
  std::vector<double> t_stream, t_whole, ratio;
  for (int r = 0; r < kRounds; ++r) {
    double c0 = 0, s = 0, w = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool stream_turn = (turn == 0) == (r % 2 == 0);  // A B, B A, ...
      c0 = cpu_seconds();
      if (stream_turn) {
        if (!compute_peaks(wav_ffmpeg)) return 1;
        s = cpu_seconds() - c0;
      } else {
        if (peaks_whole_file(wav_ffmpeg).empty()) return 1;
        w = cpu_seconds() - c0;
      }
    }
    t_stream.push_back(s);
    t_whole.push_back(w);
    ratio.push_back(w / s);
  }
  auto minimum = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  std::printf("peaks over a %.0f MB WAV, %d interleaved rounds (CPU time; both built at -O3)\n", wav_mb, kRounds);
  std::printf("%-34s %10s %10s %12s %14s\n", "peaks", "min CPU s", "median", "median MB/s", "max RSS so far");
  std::printf("%-34s %10.3f %10.3f %12.0f %11ld MB\n", "streamed slices (ours)", minimum(t_stream),
              median(t_stream), wav_mb / median(t_stream), rss_after_stream);
  std::printf("%-34s %10.3f %10.3f %12.0f %11ld MB\n", "whole file in memory (baseline)", minimum(t_whole),
              median(t_whole), wav_mb / median(t_whole), rss_after_whole);
  std::printf("  speed, baseline time / ours, round by round: min %.2fx, median %.2fx\n", minimum(ratio),
              median(ratio));
  std::printf("  %zu peaks (baseline %zu); target >= 500 MB/s: %s\n", n_stream, n_whole,
              wav_mb / median(t_stream) >= 500 ? "met" : "NOT met");

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
