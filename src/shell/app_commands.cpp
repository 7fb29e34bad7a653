// host.open_url, host.exit, host.restart.
#include <cmath>

#include "shell/command_support.hpp"
#include "shell/commands.hpp"
#include "shell/links.hpp"
#include "shell/shell_runtime.hpp"

namespace fennlow::shell {

CommandResult open_url_command(CallContext& ctx) {
  if (auto err = open_external_url(ctx.args.text(0))) return CommandResult::error(*err);
  return CommandResult::ok();
}

CommandResult exit_command(CallContext& ctx) {
  int code = 0;
  if (ctx.args.has(0)) {
    double n = ctx.args.number(0);
    if (!std::isfinite(n) || n != std::floor(n) || n < 0 || n > 255) {
      return CommandResult::error("退出码无效: 需要 0 到 255 的整数");
    }
    code = static_cast<int>(n);
  }
  auto err = with_shell([code](ShellRuntime& shell, std::function<void()> finish) {
    finish();
    shell.exit(code);
  });
  if (err) return CommandResult::error(*err);
  return CommandResult::ok();
}

CommandResult restart_command(CallContext&) {
  auto err = with_shell([](ShellRuntime& shell, std::function<void()> finish) {
    finish();
    shell.restart();
  });
  if (err) return CommandResult::error(*err);
  return CommandResult::ok();
}

}  // namespace fennlow::shell
