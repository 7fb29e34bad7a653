// Process environment: PATH handling and executable lookup.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fennlow::platform {

#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

std::optional<std::string> get_env(const std::string& name);
void set_env(const std::string& name, const std::string& value);

std::vector<std::string> split_path_list(const std::string& value);

// Finds an executable by name on PATH (PATHEXT on Windows). A name with a
// separator is checked as given.
std::optional<std::filesystem::path> find_executable(const std::string& name);

}  // namespace fennlow::platform
