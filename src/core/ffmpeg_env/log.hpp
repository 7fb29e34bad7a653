// Diagnostic lines of the FFmpeg environment: one line each, to standard
// output (progress) or standard error (failures that do not fail a call).
#pragma once

#include <cstdio>
#include <string>

namespace fennlow::ffmpeg_env {

inline void write_line(std::FILE* stream, const std::string& text) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

inline void log_out(const std::string& text) { write_line(stdout, text); }
inline void log_err(const std::string& text) { write_line(stderr, text); }

}  // namespace fennlow::ffmpeg_env
