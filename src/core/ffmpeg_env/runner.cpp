#include "core/ffmpeg_env/runner.hpp"

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace fennlow::ffmpeg_env {

Result<std::string> run_ffmpeg(const std::vector<std::string>& args) {
  if (!ensure_ffmpeg()) return Error{"系统中未找到可用的 FFmpeg，请检查安装。"};
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(ffmpeg_path().value_or("ffmpeg"));
  argv.insert(argv.end(), args.begin(), args.end());

  auto out = platform::run_capture(argv);
  if (!out) return Error{"无法启动 FFmpeg: " + out.error()};
  if (!out->status.success()) {
    return Error{"FFmpeg 执行失败 (退出码: " + std::to_string(out->status.code) + "):\n" +
                 platform::to_valid_utf8(out->err)};
  }
  return platform::to_valid_utf8(out->out);
}

}  // namespace fennlow::ffmpeg_env
