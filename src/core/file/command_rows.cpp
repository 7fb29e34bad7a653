// The file commands' rows: name, argument keys (decoded by the dispatcher in
// this order; `Path` keys holding a NUL are refused there), thread and
// handler.
#include "core/file/commands.hpp"

namespace fennlow::file {

namespace {
using enum ArgType;
// Shorthand for CommandKind::Sync, which every row below uses.
constexpr CommandKind kSync = CommandKind::Sync;
}  // namespace

// The rows are built once, on the first call, by thread-safe static initialisation. Every later
// call returns the same vector by reference.
const std::vector<CommandSpec>& command_rows() {
  using namespace commands;
  // Each row holds the command name, its argument keys with their types in decoding order, the
  // thread kind and the handler. Every Path key, dst and sub included, is checked for a NUL.
  // scratch is the only key with a third field, and it is the only key the tests leave out.
  static const std::vector<CommandSpec> rows = {
      {"get_exe_resource_path", {}, kSync, get_exe_resource_path},
      {"native_copy_file", {{"src", Path}, {"dst", Path}}, kSync, native_copy_file},
      {"native_save_text", {{"path", Path}, {"content", Text}}, kSync, native_save_text},
      {"native_read_text", {{"path", Path}}, kSync, native_read_text},
      {"native_write_binary", {{"path", Path}, {"data", ArgType::Bytes}, {"scratch", Bool, true}}, kSync,
       native_write_binary},
      {"native_read_binary", {{"path", Path}}, kSync, native_read_binary},
      {"native_exists", {{"path", Path}}, kSync, native_exists},
      {"native_remove", {{"path", Path}}, kSync, native_remove},
      {"native_mkdir", {{"path", Path}}, kSync, native_mkdir},
      {"native_read_dir", {{"path", Path}}, kSync, native_read_dir},
      {"native_read_files", {{"path", Path}}, kSync, native_read_files},
      {"native_read_directories", {{"path", Path}}, kSync, native_read_directories},
      {"native_get_parent", {{"path", Path}}, kSync, native_get_parent},
      {"native_join_path", {{"base", Path}, {"sub", Path}}, kSync, native_join_path},
      {"native_get_file_size", {{"path", Path}}, kSync, native_get_file_size},
      {"native_get_file_metadata", {{"path", Path}}, kSync, native_get_file_metadata},
      {"native_get_file_hash", {{"path", Path}}, kSync, native_get_file_hash},
      {"native_move_file", {{"src", Path}, {"dst", Path}}, kSync, native_move_file},
      {"native_show_in_explorer", {{"path", Path}}, kSync, native_show_in_explorer},
  };
  return rows;
}

}  // namespace fennlow::file
