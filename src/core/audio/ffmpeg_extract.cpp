#include "core/audio/ffmpeg_extract.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/ffmpeg_env/runner.hpp"
#include "lib/log/log.hpp"

namespace fennlow::audio {

namespace {

// The system's reason when FFmpeg could not write `wav_path` ("Error
// closing file file:<path>: No space left on device"), none when it failed
// for another reason.
std::optional<std::string> output_write_failure(const std::string& err, const std::string& wav_path) {
  const std::string named = ffmpeg_env::file_output_arg(wav_path) + ": ";
  const std::size_t at = err.rfind(named);
  if (at == std::string::npos) return std::nullopt;
  const std::size_t from = at + named.size();
  std::string reason = err.substr(from, err.find_first_of("\r\n", from) - from);
  if (reason.empty()) return std::nullopt;
  return reason;
}

}  // namespace

Result<WavInfo> extract_with_ffmpeg(const std::string& ffmpeg, const std::string& media_path,
                                    const std::string& wav_path) {
  log::Logger{"Audio"}.info("使用 FFmpeg 方案提取音频...");

  // Every argument travels on its own; no shell is involved. Both paths are
  // files whatever they look like.
  std::vector<std::string> args = ffmpeg_env::file_input_args(media_path);
  // The format is named: the file being written has a temporary name.
  args.insert(args.end(), {"-vn", "-acodec", "pcm_s16le", "-ar", "44100", "-ac", "2", "-f", "wav", "-y",
                           ffmpeg_env::file_output_arg(wav_path)});
  auto output = ffmpeg_env::capture_ffmpeg(ffmpeg, args);
  if (!output) return Error{"FFmpeg 执行失败: " + output.error()};
  if (!output->status.success()) {
    if (auto reason = output_write_failure(output->err, wav_path)) return Error{"写入 WAV 文件失败: " + *reason};
    return Error{"FFmpeg 提取音频返回错误代码"};
  }

  return read_wav_header(wav_path);
}

}  // namespace fennlow::audio
