/*
 * Searches installed video software for a bundled FFmpeg executable. Every outside fact (launcher
 * folders, inventory, launcher targets and well-known folders) comes through the ScanSources
 * callbacks. For each product in priority order, the search builds keywords and then gathers
 * candidate folders into a CandidateList. Launchers are added first, then inventory lines, then
 * well-known folders. It then walks those folders for an FFmpeg program. The inventory and
 * launcher folders are read once and shared by every product, and the first executable found ends
 * the scan.
 */
#include "core/ffmpeg_env/scan.hpp"

#include <algorithm>
#include <system_error>

#include "lib/log/log.hpp"
#include "core/ffmpeg_env/products.hpp"
#include "platform/installed_software.hpp"
#include "platform/text.hpp"

namespace fennlow::ffmpeg_env {

namespace {

constexpr log::Logger kLog{"FFmpegEnv"};

// Launchers are searched two levels deep and candidate folders four levels deep, where level 1 is
// the folder itself.
constexpr int kLauncherDepth = 2;
constexpr int kCandidateDepth = 4;

// This is a fixed ASCII set, so the result does not depend on the C locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view strip_char(std::string_view s, char c) {
  while (!s.empty() && s.front() == c) s.remove_prefix(1);
  while (!s.empty() && s.back() == c) s.remove_suffix(1);
  return s;
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool path_exists(const fs::path& p) {
  // The error_code overload makes an unreadable path count as absent instead of throwing.
  std::error_code ec;
  return fs::exists(p, ec);
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// Launchers in `folders` whose file name carries a keyword.
std::vector<fs::path> matching_launchers(const std::vector<fs::path>& folders,
                                         const std::vector<std::string>& keywords,
                                         const std::string& suffix) {
  std::vector<fs::path> out;
  for (const auto& folder : folders) {
    if (!is_dir(folder)) continue;
    platform::walk_files(folder, kLauncherDepth, [&](const fs::path& file) {
      std::string name = ascii_lower(file.filename().string());
      // The suffix is compared against the lower-cased name, so "App.DESKTOP" still matches
      // ".desktop".
      if (ends_with(name, suffix) && contains_keyword(name, keywords)) out.push_back(file);
      // Returning false lets the walk go on, so every matching launcher is collected.
      return false;
    });
  }
  return out;
}

}  // namespace

void CandidateList::add(const fs::path& dir) {
  if (!is_dir(dir)) return;
  // Duplicates are found by path equality; the first insertion keeps its place and so its
  // priority.
  if (std::find(dirs_.begin(), dirs_.end(), dir) != dirs_.end()) return;
  dirs_.push_back(dir);
}

std::string CandidateList::debug_text() const {
  std::string out = "[";
  for (std::size_t i = 0; i < dirs_.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    for (char c : platform::path_text(dirs_[i])) {
      // Each quote or backslash gets a backslash before it: C:\a is shown as "C:\\a".
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "]";
}

std::optional<std::string> clean_inventory_line(std::string_view line) {
  std::string_view s = trim(line);
  // Each strip runs once, in this order: ` "'C:\App'" ` becomes C:\App, but `'"x"'` keeps its
  // inner double quotes.
  s = strip_char(s, '"');
  s = strip_char(s, '\'');
  s = trim(s);
  if (s.empty()) return std::nullopt;
  return std::string(s);
}

std::vector<std::string> inventory_from_output(std::string_view output) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    // The carriage return is dropped before cleaning, so CRLF lines match LF lines. Blank lines
    // are dropped by clean_inventory_line, and a final line without a newline is still read.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto cleaned = clean_inventory_line(line)) out.push_back(std::move(*cleaned));
    start = end + 1;
  }
  return out;
}

std::optional<fs::path> find_ffmpeg_in(const fs::path& dir, int depth) {
  std::optional<fs::path> found;
  platform::walk_files(dir, depth, [&](const fs::path& file) {
    // The name is matched case-insensitively, and it must also be a program file; on a match the
    // callback returns true after storing it.
    if (ascii_lower(file.filename().string()) != platform::kFfmpegFileName) return false;
    if (!platform::is_program_file(file)) return false;
    found = file;
    return true;
  });
  return found;
}

ScanSources system_scan_sources() {
  ScanSources s;
  s.launcher_folders = [] { return platform::launcher_folders(); };
  s.inventory = [] {
    std::vector<std::string> lines;
    // The inventory is asked about the same launcher folders that the launcher pass uses.
    for (const auto& raw : platform::installed_software_lines(platform::launcher_folders())) {
      if (auto cleaned = clean_inventory_line(raw)) lines.push_back(std::move(*cleaned));
    }
    return lines;
  };
  s.launcher_target = [](const fs::path& p) { return platform::launcher_target(p); };
  s.well_known_folders = [](std::string_view family) {
    return platform::well_known_install_folders(family);
  };
  s.launcher_suffix = std::string(platform::kLauncherSuffix);
  return s;
}

std::optional<FoundFfmpeg> find_installed_ffmpeg(const ScanSources& sources) {
  kLog.info("正在获取系统安装软件注册表缓存...");
  // Both lists are read once, before the product loop, so every product sees the same snapshot.
  const std::vector<std::string> inventory = sources.inventory();
  const std::vector<fs::path> folders = sources.launcher_folders();

  for (const Product& product : products()) {
    const std::string name = search_name(product.executable);
    kLog.info("正在扫描软件: " + name);
    const std::vector<std::string> keywords = keyword_list(name);
    CandidateList candidates;

    // Launchers whose name carries a keyword and whose program does too.
    for (const auto& launcher : matching_launchers(folders, keywords, sources.launcher_suffix)) {
      auto target = sources.launcher_target(launcher);
      // The target is skipped when it cannot be resolved, is empty or no longer exists.
      if (!target || target->empty() || !path_exists(*target)) continue;
      // Both the launcher name and the file name of its program must carry a keyword.
      if (platform::is_program_file(*target) &&
          contains_keyword(target->filename().string(), keywords)) {
        candidates.add(target->parent_path());
      }
    }

    // Inventory lines that mention the product and name a program or folder.
    for (const auto& line : inventory) {
      if (!contains_keyword(line, keywords)) continue;
      fs::path p(line);
      // A line naming a program adds the program's folder, while a line naming a folder adds the
      // folder itself.
      if (platform::is_program_file(p)) {
        candidates.add(p.parent_path());
      } else if (is_dir(p)) {
        candidates.add(p);
      }
    }

    // Well-known folders are added last and so have the lowest priority.
    if (auto family = install_family(name); !family.empty()) {
      for (const auto& dir : sources.well_known_folders(family)) candidates.add(dir);
    }

    if (candidates.empty()) continue;
    kLog.info("" + name + " 收集到的候选目录（已按优先级排序）: " + candidates.debug_text());
    for (const auto& dir : candidates.dirs()) {
      // The first folder holding FFmpeg ends the whole scan, and later products are never
      // searched.
      if (auto exe = find_ffmpeg_in(dir, kCandidateDepth)) return FoundFfmpeg{name, *exe};
    }
  }
  return std::nullopt;
}

}  // namespace fennlow::ffmpeg_env
