#include "shell/command_support.hpp"

#include <memory>

#include "shell/gtk_thread.hpp"
#include "shell/shell_runtime.hpp"

namespace fennlow::shell {

// The posted work may outlive a caller that gave up waiting (the loop
// stopped), so everything it touches is owned by the work itself.
Result<void> with_shell(std::function<void(ShellRuntime& shell, std::function<void()> finish)> start) {
  if (!current_runtime()) return Error{kNoDesktop};
  auto had_shell = std::make_shared<bool>(true);
  bool finished = run_on_gtk([had_shell, start = std::move(start)](std::function<void()> finish) {
    ShellRuntime* shell = current_runtime();
    if (!shell) {
      *had_shell = false;
      finish();
      return;
    }
    start(*shell, std::move(finish));
  });
  if (!finished || !*had_shell) return Error{kNoDesktop};
  return {};
}

Result<void> with_main_window(std::function<void(GtkWindow* window)> fn) {
  auto had_window = std::make_shared<bool>(true);
  auto ran = with_shell([had_window, fn = std::move(fn)](ShellRuntime& shell,
                                                         std::function<void()> finish) {
    GtkWindow* window = shell.main_window ? shell.main_window() : nullptr;
    if (window) {
      fn(window);
    } else {
      *had_window = false;
    }
    finish();
  });
  if (!ran) return ran;
  if (!*had_window) return Error{kNoWindow};
  return {};
}

}  // namespace fennlow::shell
