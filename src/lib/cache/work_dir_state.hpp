// The two process-wide folder values behind cache.hpp. Lock order:
// work_dir_mu, then default_dir_mu.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace fennlow {

struct WorkDirState {
  std::mutex work_dir_mu;
  std::optional<std::string> work_dir;
  std::mutex default_dir_mu;
  std::optional<std::string> default_cache_dir;
};

WorkDirState& work_dir_state();

}  // namespace fennlow
