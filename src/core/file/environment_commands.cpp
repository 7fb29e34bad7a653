#include <filesystem>

#include "core/file/commands.hpp"
#include "lib/cache/path_text.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"

namespace fennlow::commands {

CommandResult get_exe_resource_path(CallContext&) {
  std::string error;
  auto dir = platform::executable_dir(error);
  if (!dir) return CommandResult::error("无法获取资源目录: " + error);
  return CommandResult::ok(path_text_lossy(*dir));
}

// Pages are always webview pages here; the inspector is opened from the
// browser or the window's own menu, so this only acknowledges.
CommandResult open_devtools(CallContext&) { return CommandResult::ok(); }

CommandResult is_release(CallContext&) { return CommandResult::ok(true); }

CommandResult native_show_in_explorer(CallContext& ctx) {
  const std::string& path = ctx.args.text(0);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return CommandResult::error("路径不存在");
  std::string error;
  if (!platform::reveal_in_file_manager(path, error)) return CommandResult::error(error);
  return CommandResult::ok();
}

}  // namespace fennlow::commands
