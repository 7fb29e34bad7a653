// The work directory and the dated cache folders below it.
#pragma once

#include <optional>
#include <string>

#include "lib/result.hpp"

namespace fennlow {

// WORK_DIR: the last text sent by set_work_dir (unset until then).
void set_work_dir(const std::string& work_dir);
std::optional<std::string> work_dir();

// DEFAULT_CACHE_DIR: recorded once at start-up (the per-user app data folder).
void set_default_cache_dir(std::optional<std::string> dir);
std::optional<std::string> default_cache_dir();

// <base>/cache/<YYYY-MM-DD>/<kind>, created on demand; folders of earlier
// days are pruned on every call.
Result<std::string> get_cache_path(const std::string& kind);

}  // namespace fennlow
