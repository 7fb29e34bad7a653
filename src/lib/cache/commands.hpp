// Commands of the work directory and cache.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::cache {
// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();
}  // namespace fennlow::cache

namespace fennlow::commands {

// native_get_cache_path {subDir}: the dated cache folder for that kind.
CommandResult native_get_cache_path(CallContext& ctx);
// set_work_dir {workDir}: stores the work directory as given; never fails.
CommandResult set_work_dir(CallContext& ctx);

}  // namespace fennlow::commands
