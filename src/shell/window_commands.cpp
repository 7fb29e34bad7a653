// host.window.*: the page's title bar controls.
#include <memory>

#include "shell/command_support.hpp"
#include "shell/commands.hpp"
#include "shell/window_ops.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

namespace {
// Runs the operation on the main window through with_main_window and turns that outcome directly
// into the command's result.
CommandResult apply(void (*op)(GtkWindow*)) { return CommandResult::of(with_main_window(op)); }
}  // namespace

// The four title bar commands ignore their context and differ only in the window operation they
// pass on.
CommandResult window_minimize_command(CallContext&) { return apply(window_minimize); }
CommandResult window_toggle_maximize_command(CallContext&) { return apply(window_toggle_maximize); }
CommandResult window_close_command(CallContext&) { return apply(window_close); }
CommandResult window_start_drag_command(CallContext&) { return apply(window_start_drag); }

CommandResult window_is_maximized_command(CallContext&) {
  // The answer is written into a shared bool that the lambda holds by copy. It is read only after
  // with_main_window reports that the lambda ran; otherwise that failure is returned instead.
  auto maximized = std::make_shared<bool>(false);
  auto ran = with_main_window([maximized](GtkWindow* w) { *maximized = window_is_maximized(w); });
  if (!ran) return CommandResult::error(ran.failure());
  return CommandResult::ok(*maximized);
}

}  // namespace fennlow::shell
