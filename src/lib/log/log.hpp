// The program's one logger. Every diagnostic line goes through here: a
// component writes its lines through a `Logger` that carries the tag the
// program prints ("[FFmpegEnv]", "[RMBG]" ...), at a level.
//
// Each call is one whole line: the line end is added when the text has none,
// the line is written with one call under a lock (lines from threads never
// interleave) and flushed at once, so a line is visible the moment it is
// logged even when standard output is a pipe. Info and debug lines go to
// standard output, warnings and errors to standard error.
#pragma once

#include <string_view>

namespace fennlow::log {

enum class Level { Debug, Info, Warn, Error };

// Lines below this level are dropped. Default: Info; FENNLOW_LOG_LEVEL
// ("debug", "info", "warn", "error") sets it at start-up.
void set_min_level(Level level);
Level min_level();

// Writes `text` as one line at `level`, exactly as given.
void line(Level level, std::string_view text);

// Writes `text` exactly as given, without adding a line end (the export
// commands' result lines, which end without one), flushed at once.
void unterminated(Level level, std::string_view text);

// How a component's lines carry its tag. Most write "[Tag] text"; the Python
// environment's lines frame the tag and text ("--- Python Init: text ---"),
// and the gateway's relayed error output leads with it ("Python Error: text").
enum class TagStyle { Bracket, Framed, Leading };

class Logger {
 public:
  // `tag` without brackets ("RMBG"); it must outlive the logger (a literal).
  explicit constexpr Logger(std::string_view tag, TagStyle style = TagStyle::Bracket)
      : tag_(tag), style_(style) {}

  // "[Tag] text" (with an icon: "icon [Tag] text"), "--- Tag: text ---" or
  // "Tag: text", after the logger's TagStyle.
  void debug(std::string_view text, std::string_view icon = {}) const { tagged(Level::Debug, text, icon); }
  void info(std::string_view text, std::string_view icon = {}) const { tagged(Level::Info, text, icon); }
  void warn(std::string_view text, std::string_view icon = {}) const { tagged(Level::Warn, text, icon); }
  void error(std::string_view text, std::string_view icon = {}) const { tagged(Level::Error, text, icon); }

  // A line that belongs to a block this component started (indented details,
  // a closing rule), written as it stands, without the tag.
  void detail(std::string_view text, Level level = Level::Info) const { line(level, text); }

  std::string_view tag() const { return tag_; }

 private:
  void tagged(Level level, std::string_view text, std::string_view icon) const;

  std::string_view tag_;
  TagStyle style_;
};

}  // namespace fennlow::log
