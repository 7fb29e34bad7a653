// Whether an FFmpeg run really produced an animation. FFmpeg exits 0 even
// when it wrote no frame (an empty GIF) or read past the end of a video (an
// empty GIF, an 8-byte WebP), so the file itself is checked too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "lib/result.hpp"
#include "platform/process.hpp"
#include "media_backends/gif/gif_options.hpp"

namespace fennlow::gif {

// "动图文件无效或为空: <path>".
std::string invalid_output_text(const std::filesystem::path& file);

// Whether the file starts like a GIF (GIF87a / GIF89a) or a WebP (RIFF ....
// WEBP) and is longer than the signature.
bool has_signature(const std::filesystem::path& file, Format format);

// Exit 0 and a valid, non-empty file: the file's size. Otherwise the runner's
// failure text (exit code and the tail of standard error) or the invalid
// output text.
Result<std::uint64_t> check_output(const platform::ExitStatus& status, const std::string& stderr_tail,
                                   const std::filesystem::path& file, Format format);

// The failure text of a run that did not exit with 0.
std::string exit_failure_text(const platform::ExitStatus& status, const std::string& stderr_tail);

// Removes files, ignoring failures (a file that was never written).
void remove_quietly(std::initializer_list<std::filesystem::path> files);

}  // namespace fennlow::gif
