#include "core/audio/audio_extract.hpp"

#include <filesystem>
#include <system_error>

#include "core/audio/builtin_decoder.hpp"
#include "core/audio/ffmpeg_extract.hpp"
#include "core/audio/peaks.hpp"
#include "core/audio/wav_header.hpp"
#include "core/file/file_hash.hpp"
#include "lib/cache/cache.hpp"
#include "core/ffmpeg_env/runner.hpp"
#include "lib/log/log.hpp"
#include "platform/atomic_file.hpp"

namespace fennlow::audio {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kLog{"Audio"};

std::string file_name_of(const std::string& path) { return fs::path(path).filename().string(); }

}  // namespace

Result<AudioExtractResult> extract_audio(const std::string& video_path,
                                         const std::string& cache_dir) {
  std::error_code ec;
  if (!fs::exists(video_path, ec)) return Error{"视频文件不存在: " + video_path};

  auto hash = get_file_hash(video_path);
  if (!hash) return Error{hash.error()};
  const std::string id = hash->hash_id.empty() ? "unknown" : hash->hash_id;

  if (!cache_dir.empty()) set_work_dir(cache_dir);

  auto dir = get_cache_path("audio");
  if (!dir) return Error{dir.error()};

  AudioExtractResult result;
  result.wav_path = (fs::path(*dir) / (id + ".wav")).string();
  result.peak_path = (fs::path(*dir) / (id + ".peak.json")).string();

  if (fs::exists(result.wav_path, ec) && fs::exists(result.peak_path, ec)) {
    if (auto cached = read_wav_header(result.wav_path)) {
      kLog.info("从缓存读取音频数据..." + file_name_of(video_path) + " --> " + file_name_of(result.wav_path));
      result.duration = cached->duration();
      result.sample_rate = cached->sample_rate;
      result.channels = cached->channels;
      return result;
    }
  }

  // The peak file marks a finished extraction; an old one must not outlive
  // the WAV that is about to be rewritten.
  fs::remove(result.peak_path, ec);

  // The WAV is made under a temporary name beside its place and renamed
  // once whole: a failed write (a full disk) or a kill never leaves a
  // partial file under the name a later call takes for the cache.
  auto wav_file = platform::FileReplacement::begin(result.wav_path);
  if (!wav_file) return Error{"写入 WAV 文件失败: " + wav_file.error()};
  const std::string& temp = wav_file->temp_path();

  if (auto ffmpeg = ffmpeg_env::ffmpeg_at_hand()) {
    auto wav = extract_with_ffmpeg(*ffmpeg, video_path, temp);
    if (!wav) return Error{wav.error()};
    result.duration = wav->duration();
    result.sample_rate = wav->sample_rate;
    result.channels = wav->channels;
  } else {
    kLog.info("FFmpeg 不可用, 使用内置解码器以原生方案提取音频...");
    auto decoded = decode_to_wav(video_path, temp);
    if (!decoded) return Error{decoded.error()};
    result.duration = decoded->duration;
    result.sample_rate = decoded->sample_rate;
    result.channels = decoded->channels;
  }

  auto peaks = compute_peaks(temp);
  if (!peaks) return Error{peaks.error()};
  if (auto done = wav_file->commit(); !done) return Error{"写入 WAV 文件失败: " + done.error()};
  if (auto written = write_peak_file(result.peak_path, *peaks); !written) return Error{written.error()};
  return result;
}

}  // namespace fennlow::audio
