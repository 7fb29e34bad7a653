// The host facility commands, one row each: name, argument keys (decoded by
// the dispatcher in this order), thread and handler. Window operations and
// quick calls are Sync; dialogs wait for the user and run on the workers.
#include "shell/commands.hpp"

namespace fennlow::shell {

namespace {
using enum ArgType;
// Short aliases so each row below can name its thread compactly.
constexpr CommandKind kSync = CommandKind::Sync;
constexpr CommandKind kAsync = CommandKind::Async;
}  // namespace

// The table is a function-local static, built once on first call and returned by reference, so
// every caller sees the same rows. Each argument entry is key and type, plus true for keys the
// handlers treat as optional, reading them through has or text_or. Dialogs, media grants and font
// listing are Async because they wait. host.dialog.answer is Sync because it only delivers the
// page's reply to a dialog already waiting.
const std::vector<CommandSpec>& command_rows() {
  static const std::vector<CommandSpec> table = {
      {"host.window.minimize", {}, kSync, window_minimize_command},
      {"host.window.toggle_maximize", {}, kSync, window_toggle_maximize_command},
      {"host.window.close", {}, kSync, window_close_command},
      {"host.window.start_drag", {}, kSync, window_start_drag_command},
      {"host.window.is_maximized", {}, kSync, window_is_maximized_command},
      {"host.dialog.message",
       {{"message", Text}, {"title", Text, true}, {"kind", Text, true}, {"okLabel", Text, true}},
       kAsync, dialog_message_command},
      {"host.dialog.confirm",
       {{"message", Text},
        {"title", Text, true},
        {"kind", Text, true},
        {"okLabel", Text, true},
        {"cancelLabel", Text, true}},
       kAsync, dialog_confirm_command},
      {"host.dialog.open",
       {{"title", Text, true},
        {"defaultPath", Path, true},
        {"filters", Any, true},
        {"multiple", Bool, true},
        {"directory", Bool, true}},
       kAsync, dialog_open_command},
      {"host.dialog.save",
       {{"title", Text, true}, {"defaultPath", Path, true}, {"filters", Any, true}},
       kAsync, dialog_save_command},
      {"host.dialog.list", {{"path", Path, true}}, kAsync, dialog_list_command},
      {"host.dialog.answer", {{"id", Number}, {"value", Any}}, kSync, dialog_answer_command},
      {"host.grant_project_media", {{"path", Path}}, kAsync, grant_project_media_command},
      {"host.store.get", {{"store", Text}, {"key", Text}}, kSync, store_get_command},
      {"host.store.set", {{"store", Text}, {"key", Text}, {"value", Any}}, kSync, store_set_command},
      {"host.store.delete", {{"store", Text}, {"key", Text}}, kSync, store_delete_command},
      {"host.store.keys", {{"store", Text}}, kSync, store_keys_command},
      {"host.autosave.claim", {{"path", Text}}, kSync, autosave_claim_command},
      {"host.autosave.release", {{"path", Text}}, kSync, autosave_release_command},
      {"host.open_url", {{"url", Text}}, kSync, open_url_command},
      {"host.exit", {{"code", Number, true}}, kSync, exit_command},
      {"host.restart", {}, kSync, restart_command},
      {"host.open_files.take", {}, kSync, open_files_take_command},
      {"host.fonts.list", {}, kAsync, fonts_list_command},
  };
  // Returned by reference; callers must not keep pointers past program exit, since the static
  // lives until then.
  return table;
}

}  // namespace fennlow::shell
