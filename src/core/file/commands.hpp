// File commands and the program's environment commands. All run on the
// command thread; each returns a value or an error text ending with the
// operating system's error.
#pragma once

#include <vector>

#include "lib/commands/command.hpp"

namespace fennlow::file {
// This subsystem's rows of the command table (command_rows.cpp).
const std::vector<CommandSpec>& command_rows();
}  // namespace fennlow::file

namespace fennlow::commands {

// Environment.
CommandResult get_exe_resource_path(CallContext& ctx);

// Reading and writing files (file_commands.cpp).
CommandResult native_copy_file(CallContext& ctx);     // {src, dst}
CommandResult native_save_text(CallContext& ctx);     // {path, content}
CommandResult native_read_text(CallContext& ctx);     // {path}
CommandResult native_write_binary(CallContext& ctx);  // {path, data, scratch?}
CommandResult native_read_binary(CallContext& ctx);   // {path}
CommandResult native_exists(CallContext& ctx);        // {path}
CommandResult native_remove(CallContext& ctx);        // {path}
CommandResult native_mkdir(CallContext& ctx);         // {path}
CommandResult native_move_file(CallContext& ctx);     // {src, dst}

// Listings (listing_commands.cpp).
CommandResult native_read_dir(CallContext& ctx);          // {path}
CommandResult native_read_files(CallContext& ctx);        // {path}
CommandResult native_read_directories(CallContext& ctx);  // {path}

// Paths and file information (info_commands.cpp).
CommandResult native_get_parent(CallContext& ctx);         // {path}
CommandResult native_join_path(CallContext& ctx);          // {base, sub}
CommandResult native_get_file_size(CallContext& ctx);      // {path}
CommandResult native_get_file_metadata(CallContext& ctx);  // {path}
CommandResult native_get_file_hash(CallContext& ctx);      // {path}

// Desktop (environment_commands.cpp).
CommandResult native_show_in_explorer(CallContext& ctx);  // {path}

}  // namespace fennlow::commands
