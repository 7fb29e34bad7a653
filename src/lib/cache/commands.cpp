#include "lib/cache/commands.hpp"

#include "lib/cache/cache.hpp"

namespace fennlow::commands {

CommandResult native_get_cache_path(CallContext& ctx) {
  auto dir = get_cache_path(ctx.args.text(0));
  if (!dir) return CommandResult::error(dir.error());
  return CommandResult::ok(*dir);
}

CommandResult set_work_dir(CallContext& ctx) {
  fennlow::set_work_dir(ctx.args.text(0));
  return CommandResult::ok();
}

}  // namespace fennlow::commands
