/*
 * Handlers for the work-directory and cache commands, and the table rows binding each name to its
 * handler with one Path argument. Each handler reads its decoded argument and forwards it to the
 * cache functions. A failed path lookup becomes an error result.
 */
#include "lib/cache/commands.hpp"

#include "lib/cache/cache.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

CommandResult native_get_cache_path(CallContext& ctx) {
  auto dir = get_cache_path(ctx.args.text("subDir"));
  if (!dir) return CommandResult::error(dir.failure());
  return CommandResult::ok(*dir);
}

CommandResult set_work_dir(CallContext& ctx) {
  fennlow::set_work_dir(ctx.args.text("workDir"));
  return CommandResult::ok();
}

}  // namespace fennlow::commands

namespace fennlow::cache {

const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  static const std::vector<CommandSpec> rows = {
      {"native_get_cache_path", {{"subDir", Path}}, CommandKind::Sync, commands::native_get_cache_path},
      {"set_work_dir", {{"workDir", Path}}, CommandKind::Sync, commands::set_work_dir},
  };
  return rows;
}

}  // namespace fennlow::cache
