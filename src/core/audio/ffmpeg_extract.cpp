#include "core/audio/ffmpeg_extract.hpp"

#include <vector>

#include "core/ffmpeg_env/runner.hpp"
#include "lib/log/log.hpp"

namespace fennlow::audio {

Result<WavInfo> extract_with_ffmpeg(const std::string& ffmpeg, const std::string& media_path,
                                    const std::string& wav_path) {
  log::Logger{"Audio"}.info("使用 FFmpeg 方案提取音频...");

  // Every argument travels on its own; no shell is involved.
  const std::vector<std::string> args = {"-i",  media_path, "-vn", "-acodec", "pcm_s16le", "-ar",
                                         "44100", "-ac",   "2",   "-y",      wav_path};
  auto output = ffmpeg_env::capture_ffmpeg(ffmpeg, args);
  if (!output) return Error{"FFmpeg 执行失败: " + output.error()};
  if (!output->status.success()) return Error{"FFmpeg 提取音频返回错误代码"};

  return read_wav_header(wav_path);
}

}  // namespace fennlow::audio
