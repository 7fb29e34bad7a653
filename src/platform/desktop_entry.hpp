// XDG desktop entries (*.desktop): the launcher files that desktops and
// software installers place in the applications folders and on the desktop.
// Only the keys that say where a program lives are read.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::platform {

struct DesktopEntry {
  std::optional<std::string> exec;      // Exec=, string escapes resolved
  std::optional<std::string> try_exec;  // TryExec=
  std::optional<std::string> path;      // Path= (working directory)
};

// Parses the [Desktop Entry] group. Returns nullopt when the text is not a
// valid key file or has no such group.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view content);
std::optional<DesktopEntry> read_desktop_entry(const std::filesystem::path& file);

// Splits an Exec value into its arguments: quoting is resolved and field
// codes (%f, %U, ...) are removed ("%%" stands for '%'); an argument that
// was only a field code disappears. Returns nullopt for malformed quoting.
std::optional<std::vector<std::string>> exec_arguments(const std::string& exec);

// The program an entry starts: TryExec when present, else the first
// argument of Exec. A bare name is looked up on PATH; nullopt when there is
// no program or a bare name is not found.
std::optional<std::filesystem::path> desktop_entry_program(const DesktopEntry& entry);

}  // namespace fennlow::platform
