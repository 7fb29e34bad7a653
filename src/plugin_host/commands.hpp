// Host commands for the front-end plug-ins. They are not part of the
// front-end command contract: start-up dispatches them as a table of their
// own, like the shell's host.* facilities.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::plugin_host {

// This subsystem's rows: host.user_data_dir.
const std::vector<CommandSpec>& command_rows();

// host.user_data_dir {}: the plug-ins' user-data folder (created when missing).
CommandResult user_data_dir_command(CallContext& ctx);

}  // namespace fennlow::plugin_host
