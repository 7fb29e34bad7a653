// Every command the front end can call, in dispatch order. A row names the
// argument keys (decoded by the dispatcher, in this order), whether the
// command runs on the command thread (Sync) or the worker pool (Async), and
// the handler, declared in the owning subsystem's commands.hpp.
#include "lib/commands/command_table.hpp"

#include "core/audio/commands.hpp"
#include "core/ffmpeg_env/commands.hpp"
#include "core/file/commands.hpp"
#include "lib/cache/commands.hpp"
#include "plugins/plugin_rmbg/commands.hpp"

namespace fennlow {

namespace {
using enum ArgType;
// Short names used by the rows below, next to the bare enumerators brought in by using enum.
constexpr CommandKind kSync = CommandKind::Sync;
constexpr CommandKind kAsync = CommandKind::Async;
}  // namespace

// Built on the first call. C++ runs a function-local static's initializer once, even when threads
// race on that first call.
const std::vector<CommandSpec>& command_table() {
  // decode_args checks only the listed keys, so rows with an empty list accept any arguments.
  // birefnet_run_inference has the table's only optional keys, filename and quality, which its
  // handler reads with has() or the _or readers. native_write_binary writes ArgType::Bytes in full
  // because the byte type is also called Bytes. native_get_cache_path and set_work_dir take Text
  // here, so a NUL inside subDir or workDir is not refused at decoding, as it would be for a Path
  // key.
  static const std::vector<CommandSpec> table = {
      // Rows are added here by each subsystem, in the contract's order.
      {"get_exe_resource_path", {}, kSync, commands::get_exe_resource_path},
      {"open_devtools", {}, kSync, commands::open_devtools},
      {"check_ffmpeg_available", {}, kSync, commands::check_ffmpeg_available},
      {"get_ffmpeg_status", {}, kSync, commands::get_ffmpeg_status},
      {"get_ffmpeg_path", {}, kSync, commands::get_ffmpeg_path},
      {"scan_ffmpeg_from_third_party", {}, kSync, commands::scan_ffmpeg_from_third_party},
      {"run_ffmpeg_command", {{"args", TextArray}}, kAsync, commands::run_ffmpeg_command},
      {"is_release", {}, kSync, commands::is_release},
      {"native_copy_file", {{"src", Text}, {"dst", Text}}, kSync, commands::native_copy_file},
      {"native_save_text", {{"path", Text}, {"content", Text}}, kSync, commands::native_save_text},
      {"native_read_text", {{"path", Text}}, kSync, commands::native_read_text},
      {"native_write_binary", {{"path", Text}, {"data", ArgType::Bytes}}, kSync, commands::native_write_binary},
      {"native_read_binary", {{"path", Text}}, kSync, commands::native_read_binary},
      {"native_exists", {{"path", Text}}, kSync, commands::native_exists},
      {"native_remove", {{"path", Text}}, kSync, commands::native_remove},
      {"native_mkdir", {{"path", Text}}, kSync, commands::native_mkdir},
      {"native_read_dir", {{"path", Text}}, kSync, commands::native_read_dir},
      {"native_read_files", {{"path", Text}}, kSync, commands::native_read_files},
      {"native_read_directories", {{"path", Text}}, kSync, commands::native_read_directories},
      {"native_get_parent", {{"path", Text}}, kSync, commands::native_get_parent},
      {"native_join_path", {{"base", Text}, {"sub", Text}}, kSync, commands::native_join_path},
      {"native_get_file_size", {{"path", Text}}, kSync, commands::native_get_file_size},
      {"native_get_file_metadata", {{"path", Text}}, kSync, commands::native_get_file_metadata},
      {"native_get_file_hash", {{"path", Text}}, kSync, commands::native_get_file_hash},
      {"native_move_file", {{"src", Text}, {"dst", Text}}, kSync, commands::native_move_file},
      {"native_show_in_explorer", {{"path", Text}}, kSync, commands::native_show_in_explorer},
      {"native_get_cache_path", {{"subDir", Text}}, kSync, commands::native_get_cache_path},
      {"set_work_dir", {{"workDir", Text}}, kSync, commands::set_work_dir},
      {"native_extract_audio", {{"videoPath", Text}, {"cacheDir", Text}}, kAsync,
       commands::native_extract_audio},
      {"birefnet_init_model", {}, kAsync, rmbg::birefnet_init_model},
      {"birefnet_run_inference", {{"input", Object}, {"filename", Text, true}, {"quality", Number, true}},
       kAsync, rmbg::birefnet_run_inference},
      {"save_image_as_png", {{"source", Text}, {"destination", Text}}, kAsync, rmbg::save_image_as_png},
      {"clear_rmbg_temp_dir", {}, kAsync, rmbg::clear_rmbg_temp_dir},
  };
  // The returned reference and the row strings stay valid until the program exits.
  return table;
}

}  // namespace fennlow
