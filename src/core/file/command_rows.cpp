// The file commands' rows: name, argument keys (decoded by the dispatcher in
// this order), thread and handler.
#include "core/file/commands.hpp"
#include "lib/commands/arg_errors.hpp"
#include "platform/file.hpp"

namespace fennlow::file {

namespace {
using enum ArgType;
constexpr CommandKind kSync = CommandKind::Sync;

constexpr const char* kPath[] = {"path"};
constexpr const char* kSrcDst[] = {"src", "dst"};

// Runs `H` once its path arguments are known to hold no NUL: the system
// would cut a path there ("/etc/passwd\0zzz" names /etc/passwd).
template <const auto& Keys, Handler H>
CommandResult paths_checked(CallContext& ctx) {
  for (const char* key : Keys) {
    if (platform::has_nul(ctx.args.text(key))) {
      return CommandResult::error(invalid_args_text(key, ctx.command, platform::kNulInPath), ErrorKind::InvalidArgument);
    }
  }
  return H(ctx);
}
}  // namespace

const std::vector<CommandSpec>& command_rows() {
  using namespace commands;
  static const std::vector<CommandSpec> rows = {
      {"get_exe_resource_path", {}, kSync, get_exe_resource_path},
      {"native_copy_file", {{"src", Text}, {"dst", Text}}, kSync, paths_checked<kSrcDst, native_copy_file>},
      {"native_save_text", {{"path", Text}, {"content", Text}}, kSync, paths_checked<kPath, native_save_text>},
      {"native_read_text", {{"path", Text}}, kSync, paths_checked<kPath, native_read_text>},
      {"native_write_binary", {{"path", Text}, {"data", ArgType::Bytes}}, kSync, paths_checked<kPath, native_write_binary>},
      {"native_read_binary", {{"path", Text}}, kSync, paths_checked<kPath, native_read_binary>},
      {"native_exists", {{"path", Text}}, kSync, paths_checked<kPath, native_exists>},
      {"native_remove", {{"path", Text}}, kSync, paths_checked<kPath, native_remove>},
      {"native_mkdir", {{"path", Text}}, kSync, paths_checked<kPath, native_mkdir>},
      {"native_read_dir", {{"path", Text}}, kSync, paths_checked<kPath, native_read_dir>},
      {"native_read_files", {{"path", Text}}, kSync, paths_checked<kPath, native_read_files>},
      {"native_read_directories", {{"path", Text}}, kSync, paths_checked<kPath, native_read_directories>},
      {"native_get_parent", {{"path", Text}}, kSync, paths_checked<kPath, native_get_parent>},
      {"native_join_path", {{"base", Text}, {"sub", Text}}, kSync, native_join_path},
      {"native_get_file_size", {{"path", Text}}, kSync, paths_checked<kPath, native_get_file_size>},
      {"native_get_file_metadata", {{"path", Text}}, kSync, paths_checked<kPath, native_get_file_metadata>},
      {"native_get_file_hash", {{"path", Text}}, kSync, paths_checked<kPath, native_get_file_hash>},
      {"native_move_file", {{"src", Text}, {"dst", Text}}, kSync, paths_checked<kSrcDst, native_move_file>},
      {"native_show_in_explorer", {{"path", Text}}, kSync, paths_checked<kPath, native_show_in_explorer>},
  };
  return rows;
}

}  // namespace fennlow::file
