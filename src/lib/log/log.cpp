/*
 * Writes each log line to standard output or standard error with one fwrite and flush under a
 * process-wide lock, dropping lines below an atomic threshold. The threshold is read from the
 * environment once, on first use, and can be changed later with set_min_level. Logger::tagged
 * builds the tagged text and hands it to line.
 */
#include "lib/log/log.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace fennlow::log {

namespace {

// Matching is exact and case-sensitive: an unset variable, "info", "DEBUG" or any other text all
// give Info.
Level level_from_env() {
  const char* v = std::getenv("FENNLOW_LOG_LEVEL");
  if (!v) return Level::Info;
  const std::string_view s(v);
  if (s == "debug") return Level::Debug;
  if (s == "warn") return Level::Warn;
  if (s == "error") return Level::Error;
  return Level::Info;
}

std::atomic<Level>& threshold() {
  static std::atomic<Level> level{level_from_env()};
  return level;
}

std::mutex& write_lock() {
  static std::mutex m;
  return m;
}

}  // namespace

void set_min_level(Level level) { threshold().store(level); }
Level min_level() { return threshold().load(); }

namespace {

void write(Level level, std::string_view text, bool end_line) {
  // Checked first so a dropped line costs no string building.
  if (level < min_level()) return;
  std::string out;
  out.reserve(text.size() + 1);
  out.append(text);
  // An empty text still becomes one line: a lone line end.
  if (end_line && (out.empty() || out.back() != '\n')) out.push_back('\n');
  std::FILE* stream = level >= Level::Warn ? stderr : stdout;
  // Only the write and flush are locked; the text is built before taking the lock.
  std::lock_guard lock(write_lock());
  std::fwrite(out.data(), 1, out.size(), stream);
  std::fflush(stream);
}

}  // namespace

void line(Level level, std::string_view text) { write(level, text, true); }

void unterminated(Level level, std::string_view text) { write(level, text, false); }

void Logger::tagged(Level level, std::string_view text, std::string_view icon) const {
  if (level < min_level()) return;
  // The frame closes on the text, before any line end it brings.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::string out;
  out.reserve(icon.size() + tag_.size() + text.size() + 10);
  if (!icon.empty()) out.append(icon).push_back(' ');
  switch (style_) {
    case TagStyle::Bracket:
      out.append("[").append(tag_).append("] ").append(text);
      break;
    case TagStyle::Framed:
      out.append("--- ").append(tag_).append(": ").append(text).append(" ---");
      break;
    case TagStyle::Leading:
      out.append(tag_).append(": ").append(text);
      break;
  }
  line(level, out);
}

}  // namespace fennlow::log
