// host.open_url, host.exit, host.restart, host.open_files.take.
#include <cmath>

#include "shell/command_support.hpp"
#include "shell/commands.hpp"
#include "shell/links.hpp"
#include "shell/shell_runtime.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

CommandResult open_url_command(CallContext& ctx) {
  return CommandResult::of(open_external_url(ctx.args.text("url")));
}

CommandResult exit_command(CallContext& ctx) {
  int code = 0;
  if (ctx.args.has("code")) {
    double n = ctx.args.number("code");
    // Only whole numbers from 0 to 255 pass. Values such as 1.5, -1, 256 and NaN are rejected
    // before any work reaches the shell, and an absent code exits with 0.
    if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > 255) {
      return CommandResult::error("退出码无效: 需要 0 到 255 的整数");
    }
    code = static_cast<int>(n);
  }
  // finish runs before exit, so with_shell's waiting caller is released and the command can answer
  // before the shell stops.
  return CommandResult::of(with_shell([code](ShellRuntime& shell, std::function<void()> finish) {
    finish();
    shell.exit(code);
  }));
}

CommandResult open_files_take_command(CallContext&) {
  return CommandResult::ok(Json(take_open_requests()));
}

CommandResult restart_command(CallContext&) {
  // With no running shell, a registered headless restart hook is called directly. Otherwise the
  // restart goes through with_shell, which answers the no-desktop error when no shell runs.
  if (!current_runtime() && headless_restart()) {
    headless_restart()();
    return CommandResult::ok();
  }
  return CommandResult::of(with_shell([](ShellRuntime& shell, std::function<void()> finish) {
    finish();
    shell.restart();
  }));
}

}  // namespace fennlow::shell
