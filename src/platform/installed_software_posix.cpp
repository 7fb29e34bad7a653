/*
 * Finds installed software on Linux. It builds the priority-ordered list of launcher folders from
 * the XDG desktop folder, the user and system data directories and the flatpak export trees, reads
 * each .desktop launcher through the desktop-entry parser, and collects its Path, TryExec and Exec
 * values as raw inventory lines. walk_files is the depth-bounded folder walk that the inventory
 * search runs on. well_known_install_folders adds fixed /opt, flatpak and snap locations for each
 * product family.
 */
#include "platform/installed_software.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "platform/desktop_entry.hpp"
#include "platform/env.hpp"
#include "platform/path_list.hpp"
#include "platform/paths.hpp"

namespace fennlow::platform {

namespace fs = std::filesystem;

namespace {

// Takes the name by value so it can be lowered in place; only ASCII letters change, so
// "App.DESKTOP" matches, while the suffix must already be lower case.
bool ends_with_ignoring_case(std::string name, std::string_view suffix) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The user's desktop folder: XDG_DESKTOP_DIR from user-dirs.dirs, else
// ~/Desktop.
std::optional<fs::path> desktop_folder() {
  // Without a home directory no desktop folder is offered, even if the XDG user-dirs lookup could
  // still name one.
  if (!home_dir()) return std::nullopt;
  if (const gchar* d = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP); d && *d) return fs::path(d);
  return *home_dir() / "Desktop";
}

std::vector<fs::path> system_data_dirs() {
  std::vector<fs::path> out;
  auto value = get_env("XDG_DATA_DIRS");
  // An unset or empty XDG_DATA_DIRS falls back to the XDG default pair, giving
  // /usr/local/share/applications and /usr/share/applications once normalised.
  std::string dirs = value && !value->empty() ? *value : "/usr/local/share/:/usr/share/";
  for (const auto& d : split_path_entries(dirs, PathListStyle::Posix)) {
    // Relative entries are invalid in XDG base directories.
    if (!d.empty() && d.front() == '/') out.emplace_back(d);
  }
  return out;
}

constexpr const char* kSystemFlatpak = "/var/lib/flatpak";

void add_unique(std::vector<fs::path>& list, fs::path p) {
  // Normalising first makes "/usr/share/" and "/usr/share" one entry, so trailing slashes and dot
  // segments do not defeat the duplicate check; the first occurrence keeps its priority.
  p = p.lexically_normal();
  if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(std::move(p));
}

// The files of an installed flatpak application, in user and system
// installations.
void add_flatpak_app(std::vector<fs::path>& out, const char* app_id) {
  if (auto data = local_app_data()) out.push_back(*data / "flatpak/app" / app_id / "current/active/files");
  out.push_back(fs::path(kSystemFlatpak) / "app" / app_id / "current/active/files");
}

}  // namespace

std::vector<fs::path> launcher_folders() {
  std::vector<fs::path> out;
  if (auto desktop = desktop_folder()) add_unique(out, *desktop);
  if (auto data = local_app_data()) {
    add_unique(out, *data / "applications");
    add_unique(out, *data / "flatpak/exports/share/applications");
  }
  for (const auto& d : system_data_dirs()) add_unique(out, d / "applications");
  add_unique(out, fs::path(kSystemFlatpak) / "exports/share/applications");
  return out;
}

std::optional<fs::path> launcher_target(const fs::path& launcher) {
  auto entry = read_desktop_entry(launcher);
  if (!entry) return std::nullopt;
  return desktop_entry_program(*entry);
}

std::vector<std::string> installed_software_lines(const std::vector<fs::path>& folders) {
  std::vector<std::string> lines;
  for (const auto& folder : folders) {
    // Depth 2 reads launchers in each folder and in its direct sub-folders; the callback never
    // stops the walk.
    walk_files(folder, 2, [&](const fs::path& file) {
      if (!ends_with_ignoring_case(file.filename().string(), kLauncherSuffix)) return false;
      if (auto entry = read_desktop_entry(file)) {
        for (const auto* v : {&entry->path, &entry->try_exec, &entry->exec}) {
          if (*v) lines.push_back(**v);
        }
      }
      return false;
    });
  }
  return lines;
}

// stat follows symbolic links, so a link to an executable counts; access tests execute permission
// for the real user.
bool is_program_file(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
}

std::vector<fs::path> well_known_install_folders(std::string_view family) {
  std::vector<fs::path> out;
  if (family == "resolve") {
    out.emplace_back("/opt/resolve");
  } else if (family == "losslesscut") {
    out.emplace_back("/opt/LosslessCut");
    add_flatpak_app(out, "no.mifi.losslesscut");
  } else if (family == "obs") {
    add_flatpak_app(out, "com.obsproject.Studio");
    out.emplace_back("/snap/obs-studio/current");
  } else if (family == "shotcut") {
    out.emplace_back("/opt/shotcut");
    if (auto home = home_dir()) out.push_back(*home / "Shotcut");
    add_flatpak_app(out, "org.shotcut.Shotcut");
  }
  return out;
}

bool walk_files(const fs::path& dir, int depth, const std::function<bool(const fs::path&)>& visit) {
  // A depth below 1 lists nothing, which ends the recursion: depth 2 enters sub-folders with depth
  // 1, and their own sub-folders get 0.
  if (depth < 1) return false;
  std::error_code ec;
  fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
  if (ec) return false;
  // An iteration error ends this folder only; the caller's walk carries on with its next entry.
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // type_ec is not checked: an entry whose type cannot be read is neither file nor directory and
    // is skipped.
    if (entry.is_regular_file(type_ec)) {
      if (visit(entry.path())) return true;
    } else if (entry.is_directory(type_ec)) {
      if (walk_files(entry.path(), depth - 1, visit)) return true;
    }
  }
  return false;
}

}  // namespace fennlow::platform
