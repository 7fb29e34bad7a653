// The search behind the installed-software scan: for each known product in
// priority order, collect candidate folders from its launchers, from the
// installed-software inventory and from its well-known install folders, then
// look for an FFmpeg executable in them. The first one found decides.
//
// The sources are handed in, so the search itself is the same on every
// platform and can run over a prepared folder tree.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::ffmpeg_env {

namespace fs = std::filesystem;

// An ordered set of existing directories; insertion order is the priority.
class CandidateList {
 public:
  // Appends `dir` unless it does not exist as a directory or is already
  // listed.
  void add(const fs::path& dir);
  const std::vector<fs::path>& dirs() const { return dirs_; }
  bool empty() const { return dirs_.empty(); }
  // ["/a", "/b"] with quotes and backslashes escaped.
  std::string debug_text() const;

 private:
  std::vector<fs::path> dirs_;
};

// Cleans one inventory line: trim white space, strip '"' from both ends,
// then '\'', then trim again. Returns nullopt when nothing is left.
std::optional<std::string> clean_inventory_line(std::string_view line);

// Splits raw inventory output into cleaned, non-empty lines (line feed,
// with a trailing carriage return dropped).
std::vector<std::string> inventory_from_output(std::string_view output);

// The first FFmpeg executable under `dir`, at most `depth` levels deep
// (1 = `dir` alone).
std::optional<fs::path> find_ffmpeg_in(const fs::path& dir, int depth = 4);

struct ScanSources {
  // Launcher folders in priority order (taken once per scan).
  std::function<std::vector<fs::path>()> launcher_folders;
  // Cleaned inventory lines (taken once per scan).
  std::function<std::vector<std::string>()> inventory;
  std::function<std::optional<fs::path>(const fs::path&)> launcher_target;
  std::function<std::vector<fs::path>(std::string_view family)> well_known_folders;
  // Launcher file-name suffix, lower case.
  std::string launcher_suffix;
};

// The sources of the running system.
ScanSources system_scan_sources();

struct FoundFfmpeg {
  std::string product;  // search name
  fs::path executable;
};

// Walks the products and logs progress; returns the first FFmpeg found.
std::optional<FoundFfmpeg> find_installed_ffmpeg(const ScanSources& sources);

}  // namespace fennlow::ffmpeg_env
