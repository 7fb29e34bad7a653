// What the host.* commands reach of the running desktop shell. Set by the
// shell while its main loop runs; read and used on the GTK thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace fennlow::shell {

struct ShellRuntime {
  // The main window, or null (browser mode, or after it closed).
  std::function<GtkWindow*()> main_window;
  // End the main loop; the program ends with `code`.
  std::function<void(int code)> exit;
  // End the main loop; the same executable starts again with the same
  // arguments once this instance has let go of the single-instance lock.
  std::function<void()> restart;
};

// Null when no desktop shell runs (headless mode, or before/after the loop).
ShellRuntime* current_runtime();
void set_current_runtime(ShellRuntime* runtime);

// Files the program was asked to open (its command line, later launches),
// kept until the page takes them with host.open_files.take.
void add_open_requests(std::vector<std::string> files);
std::vector<std::string> take_open_requests();

// What host.restart does when no desktop shell runs (headless mode): set by
// start-up before the first call; empty: restart is refused there.
void set_headless_restart(std::function<void()> restart);
const std::function<void()>& headless_restart();

}  // namespace fennlow::shell
