/*
 * Decides whether an FFmpeg run really left an animation. It checks the exit status first, then
 * the file's size, then its leading signature bytes, and also removes leftover files without
 * reporting errors.
 */
#include "media_backends/gif/output_check.hpp"

#include <cstring>
#include <fstream>
#include <system_error>

#include "core/ffmpeg_env/runner.hpp"
#include "platform/text.hpp"

namespace fennlow::gif {

namespace fs = std::filesystem;

std::string invalid_output_text(const fs::path& file) {
  return "动图文件无效或为空: " + platform::path_text(file);
}

bool has_signature(const fs::path& file, Format format) {
  // Thirteen bytes means the signature plus at least one more byte: 6 for GIF, and 12 for WebP's
  // "RIFF" + length + "WEBP" header.
  char head[13] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(head, sizeof head)) return false;  // shorter than any real animation
  if (format == Format::Gif) {
    return std::memcmp(head, "GIF87a", 6) == 0 || std::memcmp(head, "GIF89a", 6) == 0;
  }
  return std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

std::string exit_failure_text(const platform::ExitStatus& status, const std::string& stderr_tail) {
  // Killed by a signal: shells report 128 + the signal number.
  const int code = status.signal ? 128 + status.signal : status.code;
  return ffmpeg_env::ffmpeg_failure_text(code, stderr_tail);
}

Result<std::uint64_t> check_output(const platform::ExitStatus& status, const std::string& stderr_tail,
                                   const fs::path& file, Format format) {
  if (!status.success()) return Error{exit_failure_text(status, stderr_tail)};
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  // A file that cannot be sized, is empty or has the wrong header is reported with the same
  // invalid-output text.
  if (ec || size == 0 || !has_signature(file, format)) return Error{invalid_output_text(file)};
  return static_cast<std::uint64_t>(size);
}

void remove_quietly(std::initializer_list<fs::path> files) {
  for (const auto& f : files) {
    // Empty paths, for files never named, are skipped.
    if (f.empty()) continue;
    std::error_code ec;
    fs::remove(f, ec);
  }
}

}  // namespace fennlow::gif
