// The host facility commands: window operations for the page's title bar,
// native dialogs, the key-value store, external links and process control.
// They live in their own table, apart from the front-end contract's
// commands, under names beginning with "host." (rows in command_rows.cpp).
#pragma once

#include <vector>

#include "lib/commands/command.hpp"

namespace fennlow::shell {

// The host.* rows. Start-up gives the dispatcher this table beside the
// contract's.
const std::vector<CommandSpec>& command_rows();

CommandResult window_minimize_command(CallContext& ctx);
CommandResult window_toggle_maximize_command(CallContext& ctx);
CommandResult window_close_command(CallContext& ctx);
CommandResult window_start_drag_command(CallContext& ctx);
CommandResult window_is_maximized_command(CallContext& ctx);

CommandResult dialog_message_command(CallContext& ctx);
CommandResult dialog_confirm_command(CallContext& ctx);
CommandResult dialog_open_command(CallContext& ctx);
CommandResult dialog_save_command(CallContext& ctx);
// The in-page chooser (no desktop): a folder's entries, and the page's
// answer to a "page-dialog" event (page_dialogs.hpp).
CommandResult dialog_list_command(CallContext& ctx);
CommandResult dialog_answer_command(CallContext& ctx);

// What the person picks in an open or save dialog (a path or an array of
// paths) becomes loadable through /local: every chooser answers through
// grant_picked. Nothing happens without a registered PathGrants.
void grant_picked(const SharedRegistry& shared, const Json& answer);
// host.grant_project_media {path}: the media files a project names become
// loadable, once the project itself is (or it is the autosave of one that
// is). Answers how many paths were granted.
CommandResult grant_project_media_command(CallContext& ctx);

CommandResult store_get_command(CallContext& ctx);
CommandResult store_set_command(CallContext& ctx);
CommandResult store_delete_command(CallContext& ctx);
CommandResult store_keys_command(CallContext& ctx);

// Answers true when this instance holds (or now took) the autosave file at
// `path`, false when another running instance does.
CommandResult autosave_claim_command(CallContext& ctx);
CommandResult autosave_release_command(CallContext& ctx);

CommandResult open_url_command(CallContext& ctx);
CommandResult exit_command(CallContext& ctx);
CommandResult restart_command(CallContext& ctx);
CommandResult open_files_take_command(CallContext& ctx);  // -> [path, ...]; empties the list
// -> [family, ...]: the installed font families, read once (platform/fonts.hpp).
CommandResult fonts_list_command(CallContext& ctx);

}  // namespace fennlow::shell
