// Every command the front end can call, in dispatch order. A row names the
// argument keys (decoded by the dispatcher, in this order), whether the
// command runs on the command thread (Sync) or the worker pool (Async), and
// the handler, declared in the owning subsystem's commands.hpp.
#include "lib/commands/command_table.hpp"

#include "lib/cache/commands.hpp"

namespace fennlow {

namespace {
using enum ArgType;
constexpr CommandKind kSync = CommandKind::Sync;
constexpr CommandKind kAsync = CommandKind::Async;
}  // namespace

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      // Rows are added here by each subsystem, in the contract's order.
      {"native_get_cache_path", {{"subDir", Text}}, kSync, commands::native_get_cache_path},
      {"set_work_dir", {{"workDir", Text}}, kSync, commands::set_work_dir},
  };
  return table;
}

}  // namespace fennlow
