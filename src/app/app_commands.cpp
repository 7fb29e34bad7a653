#include "app/app_commands.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::app {

namespace {

// Pages are always webview pages here; the inspector is opened from the
// browser or the window's own menu, so this only acknowledges.
CommandResult open_devtools(CallContext&) { return CommandResult::ok(); }

CommandResult is_release(CallContext&) { return CommandResult::ok(true); }

}  // namespace

const std::vector<CommandSpec>& command_rows() {
  static const std::vector<CommandSpec> rows = {
      {"open_devtools", {}, CommandKind::Sync, open_devtools},
      {"is_release", {}, CommandKind::Sync, is_release},
  };
  return rows;
}

}  // namespace fennlow::app
