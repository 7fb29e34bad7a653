/*
 * Implements host.user_data_dir and its one-row table; the handler passes user_data_dir's path, or
 * its error text, on as the command result.
 */
#include "plugin_host/commands.hpp"

#include "plugin_host/user_data.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::plugin_host {

CommandResult user_data_dir_command(CallContext&) {
  auto dir = user_data_dir();
  if (!dir) return CommandResult::error(dir.failure());
  return CommandResult::ok(*dir);
}

// Built once on first call and returned by reference.
const std::vector<CommandSpec>& command_rows() {
  static const std::vector<CommandSpec> rows = {
      {"host.user_data_dir", {}, CommandKind::Sync, user_data_dir_command},
  };
  return rows;
}

}  // namespace fennlow::plugin_host
