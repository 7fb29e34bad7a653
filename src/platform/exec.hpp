// Running another program in place of this one.
#pragma once

#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

// Replaces this process with `argv[0]` (a path) run with `argv`, keeping
// the process id and the standard streams. Returns only on failure.
Result<void> replace_process(const std::vector<std::string>& argv);

}  // namespace fennlow::platform
