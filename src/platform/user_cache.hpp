// The user's cache folder of the program: downloads that can be fetched
// again (the updater's packages).
#pragma once

#include <filesystem>
#include <optional>

namespace fennlow::platform {

// Windows: %LOCALAPPDATA%\<id>\cache; Linux: ($XDG_CACHE_HOME or
// ~/.cache)/<id>.
std::optional<std::filesystem::path> user_cache_dir();

}  // namespace fennlow::platform
