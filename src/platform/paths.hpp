// Per-user and per-install folders.
//
//   local_app_data()   Windows: %LOCALAPPDATA%; Linux: $XDG_DATA_HOME or ~/.local/share
//   executable_dir()   the folder of the running executable (resources live below it)
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

inline constexpr const char* kAppIdentifier = "com.fennlow.video";

std::optional<std::filesystem::path> local_app_data();
// local_app_data() / kAppIdentifier
std::optional<std::filesystem::path> app_data_dir();
// The error is the OS error text.
Result<std::filesystem::path> executable_dir();
Result<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> home_dir();

}  // namespace fennlow::platform
