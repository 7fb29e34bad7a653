// Where installed software can be seen on this system, for tools that look
// for a helper program (FFmpeg) shipped inside other applications.
//
//                    Linux                                   Windows
//   launchers        *.desktop in the desktop folder and     *.lnk on the desktops and
//                    the XDG/flatpak applications folders    in the start menus
//   launcher target  TryExec=, else the program of Exec=     the shortcut's target path
//   inventory        Path=, TryExec=, Exec= of every entry   InstallLocation, DisplayIcon,
//                                                            UninstallString (uninstall keys)
//   program file     regular file with the execute bit       name ending in ".exe"
//   well-known dirs  /opt, flatpak and snap trees            %ProgramFiles%, %LOCALAPPDATA%
//
// Only the Linux column is built; the Windows one shapes the interface.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::platform {

// File-name suffix of a launcher (lower case).
inline constexpr std::string_view kLauncherSuffix = ".desktop";
// File name of the FFmpeg executable (compared ignoring ASCII case).
inline constexpr std::string_view kFfmpegFileName = "ffmpeg";

// Launcher folders in priority order; a folder whose base location is not
// known (HOME unset) is left out, and a folder is listed once.
std::vector<std::filesystem::path> launcher_folders();

// The program a launcher starts, or nullopt when it cannot be read.
std::optional<std::filesystem::path> launcher_target(const std::filesystem::path& launcher);

// Raw inventory lines of installed software: for every launcher found in
// `folders` (two levels deep), the values that name its install location
// or program. Unreadable files and folders are skipped.
std::vector<std::string> installed_software_lines(const std::vector<std::filesystem::path>& folders);

// True for a file this system can run as a program.
bool is_program_file(const std::filesystem::path& file);

// Well-known install folders of a product family ("resolve", "obs", ...);
// empty when the family has none here. Existence is not checked.
std::vector<std::filesystem::path> well_known_install_folders(std::string_view family);

// Visits the regular files under `dir` depth first, in directory-listing
// order, entering a sub-folder when it is met; `depth` 1 is `dir` alone.
// Unreadable folders and entries are skipped. `visit` returns true to stop;
// walk_files then returns true as well.
bool walk_files(const std::filesystem::path& dir, int depth,
                const std::function<bool(const std::filesystem::path&)>& visit);

}  // namespace fennlow::platform
