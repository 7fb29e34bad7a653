/*
 * Builds the dispatcher's command table by merging every subsystem's rows into the fixed order of
 * the front end's contract list. contract_command_names holds that full ordered list.
 * join_in_contract_order drops each row into the slot of its name and fails on unknown or repeated
 * names. command_table runs the join once, on first call, and aborts the process if it fails.
 */
#include "app/command_table.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_commands.hpp"
#include "core/audio/commands.hpp"
#include "core/ffmpeg_env/commands.hpp"
#include "core/file/commands.hpp"
#include "export/commands.hpp"
#include "lib/cache/commands.hpp"
#include "lib/log/log.hpp"
#include "media_backends/gif/commands.hpp"
#include "media_backends/rmbg/commands.hpp"
#include "python/commands.hpp"

namespace fennlow {

const std::vector<std::string_view>& contract_command_names() {
  static const std::vector<std::string_view> names = {
      "get_exe_resource_path",
      "open_devtools",
      "check_ffmpeg_available",
      "get_ffmpeg_status",
      "get_ffmpeg_path",
      "scan_ffmpeg_from_third_party",
      "run_ffmpeg_command",
      "is_release",
      "native_copy_file",
      "native_save_text",
      "native_read_text",
      "native_write_binary",
      "native_read_binary",
      "native_exists",
      "native_remove",
      "native_mkdir",
      "native_read_dir",
      "native_read_files",
      "native_read_directories",
      "native_get_parent",
      "native_join_path",
      "native_get_file_size",
      "native_get_file_metadata",
      "native_get_file_hash",
      "native_move_file",
      "native_show_in_explorer",
      "native_get_cache_path",
      "set_work_dir",
      "native_extract_audio",
      "init_gif_session",
      "add_frame_to_session",
      "finish_gif_session",
      "generate_gif_ffmpeg",
      "cancel_animation_job",
      "birefnet_init_model",
      "birefnet_run_inference",
      "save_image_as_png",
      "clear_rmbg_temp_dir",
      "get_python_user_root",
      "get_python_nodes_path",
      "check_python_env_status",
      "init_extension_env",
      "call_python_gateway",
      "restart_python_gateway",
      "install_python_plugin_dependencies",
      "update_python_plugin",
      "fetch_remote_python_extensions",
      "git_clone_repository",
      "get_python_plugins",
      "refresh_python_status",
      "fetch_python_gateway",
      "get_python_plugin_manifest",
      "uninstall_python_plugin",
      "generate_gif_edit",
      "export_timeline",
      "cancel_export_job",
      "open_exported_file",
  };
  return names;
}

Result<std::vector<CommandSpec>> join_in_contract_order(
    const std::vector<const std::vector<CommandSpec>*>& parts) {
  const auto& names = contract_command_names();
  // One slot per contract name. A slot no part fills stays null and is skipped below, so the table
  // can be shorter than the contract.
  std::vector<const CommandSpec*> slots(names.size(), nullptr);
  for (const auto* part : parts) {
    for (const CommandSpec& row : *part) {
      auto it = std::find(names.begin(), names.end(), std::string_view(row.name));
      if (it == names.end()) return Error{std::string("command outside the contract: ") + row.name};
      // The name's position picks the slot, whichever part the row came from. For example,
      // "set_work_dir" is at index 27, so it lands in slots[27] even if its part is listed first.
      const CommandSpec*& slot = slots[static_cast<std::size_t>(it - names.begin())];
      if (slot) return Error{std::string("command given twice: ") + row.name};
      // Slots point into the callers' vectors. The rows are copied out below, before those vectors
      // can go away.
      slot = &row;
    }
  }
  std::vector<CommandSpec> table;
  for (const CommandSpec* row : slots)
    if (row) table.push_back(*row);
  return table;
}

const std::vector<CommandSpec>& command_table() {
  // A function-local static is initialised once, even with concurrent first calls, so the join and
  // the check run a single time.
  static const std::vector<CommandSpec> table = [] {
    // Add a subsystem here when it brings rows.
    auto joined = join_in_contract_order({
        &file::command_rows(),
        &app::command_rows(),
        &ffmpeg_env::command_rows(),
        &cache::command_rows(),
        &audio::command_rows(),
        &gif::command_rows(),
        &rmbg::command_rows(),
        &python::command_rows(),
        &exporter::command_rows(),
    });
    if (!joined) {
      // A row outside the contract is a mistake in this build, not a
      // condition to run with.
      log::Logger{"App"}.error("命令表无效: " + joined.error());
      // The program aborts rather than running with an empty or partial table.
      std::abort();
    }
    return std::move(*joined);
  }();
  return table;
}

}  // namespace fennlow
