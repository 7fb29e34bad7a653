// Window operations the page's title bar uses. GTK thread only; a null
// window is tolerated by every operation.
#pragma once

typedef struct _GtkWindow GtkWindow;

namespace fennlow::shell {

void window_minimize(GtkWindow* window);
void window_toggle_maximize(GtkWindow* window);
void window_close(GtkWindow* window);
// Starts an interactive move with the pointer's current position, as if the
// pressed button had gone down on a system title bar.
void window_start_drag(GtkWindow* window);
bool window_is_maximized(GtkWindow* window);
// Shows, de-iconifies, raises and focuses the window.
void window_present(GtkWindow* window);

}  // namespace fennlow::shell
