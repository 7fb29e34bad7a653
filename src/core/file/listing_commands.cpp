// Folder listings: entry names in the order the system returns them, no
// sorting, no recursion.
#include <filesystem>

#include "core/file/commands.hpp"
#include "platform/text.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

namespace fs = std::filesystem;

namespace {

enum class Keep { All, Files, Folders };

CommandResult list(const std::string& path, Keep keep) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return CommandResult::error("读取目录失败: " + ec.message());
  Json names = Json::array();
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Kinds are judged on the full path, following links, like the entry
    // would be opened.
    std::error_code kind_ec;
    if (keep == Keep::Files && !fs::is_regular_file(it->path(), kind_ec)) continue;
    if (keep == Keep::Folders && !fs::is_directory(it->path(), kind_ec)) continue;
    std::string name = it->path().filename().native();
    if (!platform::is_valid_utf8(name)) continue;
    names.push_back(std::move(name));
  }
  return CommandResult::ok(std::move(names));
}

}  // namespace

CommandResult native_read_dir(CallContext& ctx) { return list(ctx.args.text("path"), Keep::All); }
CommandResult native_read_files(CallContext& ctx) { return list(ctx.args.text("path"), Keep::Files); }
CommandResult native_read_directories(CallContext& ctx) { return list(ctx.args.text("path"), Keep::Folders); }

}  // namespace fennlow::commands
