/*
 * Starts FFmpeg as an argument vector whose first element is the executable, followed by the
 * caller's arguments unchanged. Which executable runs comes from ffmpeg_path, falling back to the
 * bare name. run_ffmpeg calls ensure_ffmpeg before building that vector. It then turns each way
 * the run can fail into one error text.
 */
#include "core/ffmpeg_env/runner.hpp"

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "platform/env.hpp"
#include "platform/text.hpp"

namespace fennlow::ffmpeg_env {

namespace {

std::vector<std::string> argv_of(std::string executable, const std::vector<std::string>& args) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(std::move(executable));
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

}  // namespace

std::optional<std::string> ffmpeg_at_hand() {
  // This lookup neither runs FFmpeg nor scans: the remembered path is returned as is, without
  // being checked again.
  if (auto remembered = ffmpeg_path()) return remembered;
  if (auto found = platform::find_executable("ffmpeg")) return found->string();
  return std::nullopt;
}

Result<platform::Process::Output> capture_ffmpeg(const std::string& executable,
                                                 const std::vector<std::string>& args) {
  return platform::run_capture(argv_of(executable, args));
}

Result<std::string> run_ffmpeg(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  // ensure_ffmpeg runs before ffmpeg_argv so the remembered path it may set is the one started.
  if (!ensure_ffmpeg()) return Error{"系统中未找到可用的 FFmpeg，请检查安装。"};
  platform::ProcessOptions options;
  options.time_limit = limit;
  auto out = platform::run_capture(ffmpeg_argv(args), options);
  if (!out) return Error{"无法启动 FFmpeg: " + out.error()};
  if (out->timed_out) {
    // The limit is shown in whole seconds, rounded up: 1500 ms shows as 2, and the default ten
    // minutes as 600.
    return Error{"FFmpeg 运行超过 " + std::to_string((limit.count() + 999) / 1000) + " 秒仍未结束，已终止"};
  }
  if (!out->status.success()) return Error{ffmpeg_failure_text(out->status.code, out->err)};
  return platform::to_valid_utf8(out->out);
}

std::vector<std::string> file_input_args(const std::string& path) {
  // This shares file_output_arg's "file:" prefix, so inputs and outputs are written the same way.
  return {"-protocol_whitelist", "file", "-i", file_output_arg(path)};
}

std::string file_output_arg(const std::string& path) { return "file:" + path; }

std::vector<std::string> ffmpeg_argv(const std::vector<std::string>& args) {
  return argv_of(ffmpeg_path().value_or("ffmpeg"), args);
}

std::string ffmpeg_failure_text(int exit_code, std::string_view stderr_text) {
  return "FFmpeg 执行失败 (退出码: " + std::to_string(exit_code) + "):\n" +
         platform::to_valid_utf8(stderr_text);
}

}  // namespace fennlow::ffmpeg_env
