/*
 * Wraps GTK window calls for the title bar commands, and each wrapper does nothing when the window
 * is null. window_start_drag reads the pointer's screen position from the display's default seat
 * and begins a move drag there as if the primary button had been pressed. window_present shows,
 * de-iconifies, presents and focuses the window.
 */
#include "shell/window_ops.hpp"

#include <gtk/gtk.h>

namespace fennlow::shell {

void window_minimize(GtkWindow* window) {
  if (window) gtk_window_iconify(window);
}

void window_toggle_maximize(GtkWindow* window) {
  if (!window) return;
  // The action follows the current state: a maximized window is restored, any other window is
  // maximized.
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

void window_close(GtkWindow* window) {
  if (window) gtk_window_close(window);
}

void window_start_drag(GtkWindow* window) {
  if (!window) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // Without a seat or pointer device there is no position to drag from, so no drag starts.
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  // The position is in screen (root) coordinates, which is what gtk_window_begin_move_drag
  // expects.
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

bool window_is_maximized(GtkWindow* window) { return window && gtk_window_is_maximized(window); }

void window_present(GtkWindow* window) {
  if (!window) return;
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  // A GdkWindow exists only once the widget is realized. When it does, keyboard focus is requested
  // explicitly after presenting.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_focus(gdk, GDK_CURRENT_TIME);
}

}  // namespace fennlow::shell
