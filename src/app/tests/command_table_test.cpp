#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/commands/command.hpp"

namespace fennlow {
namespace {

std::vector<std::string> names_of(const std::vector<CommandSpec>& table) {
  std::vector<std::string> out;
  for (const auto& row : table) out.emplace_back(row.name);
  return out;
}

CommandResult noop(CallContext&) { return CommandResult::ok(); }

TEST(CommandTable, HoldsTheBuiltCommandsInTheContractsOrder) {
  // The commands built so far, in the contract's order. A subsystem that
  // adds rows adds their names here.
  const std::vector<std::string> built = {
      "get_exe_resource_path",   "open_devtools",
      "check_ffmpeg_available",  "get_ffmpeg_status",
      "get_ffmpeg_path",         "scan_ffmpeg_from_third_party",
      "run_ffmpeg_command",      "is_release",
      "native_copy_file",        "native_save_text",
      "native_read_text",        "native_write_binary",
      "native_read_binary",      "native_exists",
      "native_remove",           "native_mkdir",
      "native_read_dir",         "native_read_files",
      "native_read_directories", "native_get_parent",
      "native_join_path",        "native_get_file_size",
      "native_get_file_metadata", "native_get_file_hash",
      "native_move_file",        "native_show_in_explorer",
      "native_get_cache_path",   "set_work_dir",
      "native_extract_audio",    "init_gif_session",
      "add_frame_to_session",    "finish_gif_session",
      "generate_gif_ffmpeg",     "cancel_animation_job",
      "birefnet_init_model",
      "birefnet_run_inference",  "save_image_as_png",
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
  EXPECT_EQ(names_of(command_table()), built);

  // Every built name belongs to the contract, which lists 57 distinct names
  // (the front end's 52, cancel_animation_job, the GIF maker's edit mode from
  // the file and the three timeline export commands), and the built ones keep
  // the contract's relative order.
  const auto& contract = contract_command_names();
  EXPECT_EQ(contract.size(), 57u);
  EXPECT_EQ(std::set<std::string_view>(contract.begin(), contract.end()).size(), contract.size());
  auto next = contract.begin();
  for (const auto& name : built) {
    next = std::find(next, contract.end(), name);
    ASSERT_NE(next, contract.end()) << name << " is missing from the contract or out of its order";
  }
}

TEST(CommandTable, JoiningOrdersRowsAndRefusesStrayOrRepeatedNames) {
  const std::vector<CommandSpec> late = {{"set_work_dir", {}, CommandKind::Sync, noop}};
  const std::vector<CommandSpec> early = {{"open_devtools", {}, CommandKind::Sync, noop},
                                          {"get_exe_resource_path", {}, CommandKind::Sync, noop}};
  const std::vector<CommandSpec> stray = {{"host.exit", {}, CommandKind::Sync, noop}};

  auto joined = join_in_contract_order({&late, &early});
  ASSERT_TRUE(joined) << joined.error();
  EXPECT_EQ(names_of(*joined),
            (std::vector<std::string>{"get_exe_resource_path", "open_devtools", "set_work_dir"}));

  struct Case {
    std::vector<const std::vector<CommandSpec>*> parts;
    std::string error;
  };
  const Case cases[] = {
      {{&early, &stray}, "command outside the contract: host.exit"},
      {{&late, &early, &late}, "command given twice: set_work_dir"},
  };
  for (const auto& c : cases) {
    auto failed = join_in_contract_order(c.parts);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
  }
}

// Every argument that names a file or folder is declared a path, so the
// dispatcher refuses a NUL in it (the system would cut the path there)
// before any handler runs: checked for each such key of each row.
TEST(CommandTable, APathHoldingANulIsRefusedBeforeTheHandler) {
  const std::set<std::string> path_keys = {"path",      "src",     "dst",     "base",        "sub",
                                           "subDir",    "workDir", "videoPath", "cacheDir",  "inputPath",
                                           "source",    "destination", "target_path"};
  // A gateway route, not a file.
  const std::set<std::string> not_files = {"fetch_python_gateway"};
  SharedRegistry shared;
  SerialExecutor cmd{"test-cmd"};
  TaskPool pool{"test-worker", 1};
  Dispatcher dispatcher({&command_table()}, shared, cmd, pool);
  std::size_t checked = 0;
  for (const CommandSpec& row : command_table()) {
    for (const ArgSpec& key : row.keys) {
      if (!path_keys.contains(key.key) || not_files.contains(row.name)) continue;
      SCOPED_TRACE(std::string(row.name) + " " + key.key);
      EXPECT_EQ(key.type, ArgType::Path);
      // Every other key holds a plain value of its type; this one a NUL.
      CallInput input;
      for (const ArgSpec& other : row.keys) {
        Json v;
        switch (other.type) {
          case ArgType::Text: v = "x"; break;
          case ArgType::Path: v = "/tmp/fennlow-nul-test"; break;
          case ArgType::Bool: v = false; break;
          case ArgType::Number: v = 0; break;
          case ArgType::Bytes: case ArgType::TextArray: v = Json::array(); break;
          case ArgType::Object: v = Json::object(); break;
          case ArgType::Any: v = nullptr; break;
        }
        input.args[other.key] = v;
      }
      input.args[key.key] = std::string("/tmp/a\0b", 8);
      CommandResult r = dispatcher.run(row, std::move(input));
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error_text(), std::string("invalid args `") + key.key + "` for command `" + row.name +
                                    "`: path contains a NUL character");
      ++checked;
    }
  }
  EXPECT_GE(checked, 28u);
}

}  // namespace
}  // namespace fennlow
