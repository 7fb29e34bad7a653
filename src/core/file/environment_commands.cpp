/*
 * Environment commands: report the running executable's folder, and show an existing path in the
 * desktop file manager.
 */
#include <filesystem>

#include "core/file/commands.hpp"
#include "platform/text.hpp"
#include "platform/desktop.hpp"
#include "platform/paths.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

CommandResult get_exe_resource_path(CallContext&) {
  auto dir = platform::executable_dir();
  if (!dir) return CommandResult::error("无法获取资源目录: " + dir.error());
  return CommandResult::ok(platform::path_text(*dir));
}

// Paths are checked before any helper starts. An error from the existence check counts as absent.
CommandResult native_show_in_explorer(CallContext& ctx) {
  const std::string& path = ctx.args.text("path");
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return CommandResult::error("路径不存在");
  // The platform call's outcome is the answer. On failure this is its error text.
  return CommandResult::of(platform::reveal_in_file_manager(path));
}

}  // namespace fennlow::commands
