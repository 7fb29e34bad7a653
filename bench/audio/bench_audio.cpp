// Audio extraction figures, side by side in one run:
//   1. the built-in decoder vs the FFmpeg child process on the same file
//      (a 10-minute 44.1 kHz stereo AAC/MP4 made with ffmpeg; --minutes N)
//   2. waveform peak throughput in MB/s of WAV, streamed (target: >= 500
//      MB/s), against numpy in Debian's /usr/bin/python3: np.fromfile, a
//      reshape into 50 ms blocks and max/min over them, the way one writes it
//      in numpy (its CPU time measured inside Python, start-up left out).
//      The whole-file C++ loop (every sample in memory, -O3) is printed as a
//      second reference. The three run in turn, round by round.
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
#include "core/ffmpeg_env/runner.hpp"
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

// numpy's way, run by Debian's Python: prints the CPU seconds of the peak
// computation alone and the number of peaks.
constexpr const char* kNumpyPeaks = R"(
import sys, time
import numpy as np
path, offset, count, block = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
t0 = time.process_time()
s = np.fromfile(path, dtype='<i2', count=count, offset=offset)
whole = len(s) // block * block
b = s[:whole].reshape(-1, block)
hi = b.max(axis=1).astype(np.int32)
lo = b.min(axis=1).astype(np.int32)
peaks = np.maximum(hi, -lo).astype(np.float32) * np.float32(2.0 ** -15)
if whole < len(s):
    t = s[whole:].astype(np.int32)
    peaks = np.append(peaks, np.float32(max(int(t.max()), -int(t.min())) * 2.0 ** -15))
print(time.process_time() - t0, len(peaks))
)";

struct NumpyRun {
  double cpu = -1;
  std::size_t peaks = 0;
};

NumpyRun peaks_numpy(const std::string& wav) {
  auto info = read_wav_header(wav);
  if (!info) return {};
  const std::size_t block = info->sample_rate / 20 * info->channels;
  auto out = fennlow::platform::run_capture({"/usr/bin/python3", "-c", kNumpyPeaks, wav,
                                             std::to_string(info->data_offset), std::to_string(info->samples()),
                                             std::to_string(block)});
  NumpyRun r;
  if (!out || !out->status.success()) {
    std::fprintf(stderr, "numpy baseline failed: %s\n", out ? out->err.c_str() : out.error().c_str());
    return r;
  }
  std::sscanf(out->out.c_str(), "%lf %zu", &r.cpu, &r.peaks);
  return r;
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
  auto via_ffmpeg = extract_with_ffmpeg(fennlow::ffmpeg_env::ffmpeg_at_hand().value_or("ffmpeg"), media, wav_ffmpeg);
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
  std::vector<double> t_stream, t_whole, t_numpy, ratio_numpy, ratio_whole;
  std::size_t n_numpy = 0;
  for (int r = 0; r < kRounds; ++r) {
    double s = 0, w = 0;
    NumpyRun np;
    // A B C, B C A, C A B, ...: no side always runs right after another.
    for (int turn = 0; turn < 3; ++turn) {
      const int which = (turn + r) % 3;
      const double c0 = cpu_seconds();
      if (which == 0) {
        if (!compute_peaks(wav_ffmpeg)) return 1;
        s = cpu_seconds() - c0;
      } else if (which == 1) {
        if (peaks_whole_file(wav_ffmpeg).empty()) return 1;
        w = cpu_seconds() - c0;
      } else {
        np = peaks_numpy(wav_ffmpeg);
        if (np.cpu < 0) return 1;
        n_numpy = np.peaks;
      }
    }
    t_stream.push_back(s);
    t_whole.push_back(w);
    t_numpy.push_back(np.cpu);
    ratio_numpy.push_back(s / np.cpu);
    ratio_whole.push_back(s / w);
  }
  auto minimum = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };

  std::printf("peaks over a %.0f MB WAV, %d interleaved rounds (CPU time; C++ at -O3)\n", wav_mb, kRounds);
  std::printf("%-38s %10s %10s %12s %14s\n", "peaks", "min CPU s", "median", "median MB/s", "max RSS so far");
  std::printf("%-38s %10.3f %10.3f %12.0f %11ld MB\n", "streamed slices (ours)", minimum(t_stream),
              median(t_stream), wav_mb / median(t_stream), rss_after_stream);
  std::printf("%-38s %10.3f %10.3f %12.0f\n", "numpy fromfile + reshape max/min (baseline)", minimum(t_numpy),
              median(t_numpy), wav_mb / median(t_numpy));
  std::printf("%-38s %10.3f %10.3f %12.0f %11ld MB\n", "C++ loop, whole file in memory", minimum(t_whole),
              median(t_whole), wav_mb / median(t_whole), rss_after_whole);
  std::printf("  time ours / numpy, round by round: min %.2fx, median %.2fx (below 1 is faster)\n",
              minimum(ratio_numpy), median(ratio_numpy));
  std::printf("  time ours / whole-file C++ loop: min %.2fx, median %.2fx\n", minimum(ratio_whole),
              median(ratio_whole));
  std::printf("  %zu peaks (numpy %zu, whole-file loop %zu); target >= 500 MB/s: %s\n", n_stream, n_numpy, n_whole,
              wav_mb / median(t_stream) >= 500 ? "met" : "NOT met");

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
