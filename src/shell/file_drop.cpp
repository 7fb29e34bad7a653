/*
 * Turns GTK drag-and-drop signals on the web view into Over, Leave and Drop events for files
 * dragged in from outside the program. attach_file_drop connects four handlers that share one heap
 * DropState owned by the widget. Motion claims a drag and asks once for its URI list, and
 * data-received parses that list into local paths. The drop finishes once both the release and the
 * data have arrived, in either order. Leave is delayed so that the leave GTK sends just before a
 * drop is not reported, and unclaimed drags are left to WebKit.
 */
#include "shell/file_drop.hpp"

#include <memory>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace fennlow::shell {

// An unknown kind falls back to "drag-leave".
const char* file_drop_event_name(FileDropEvent::Kind kind) {
  switch (kind) {
    case FileDropEvent::Kind::Over: return "drag-over";
    case FileDropEvent::Kind::Leave: return "drag-leave";
    case FileDropEvent::Kind::Drop: return "drag-drop";
  }
  return "drag-leave";
}

std::vector<std::string> paths_from_uri_list(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    GError* error = nullptr;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(line.c_str(), &host, &error);
    // When GLib rejects a URI, `path` stays null and the line is dropped; the error is only freed.
    if (error) g_error_free(error);
    const bool local = host == nullptr || std::string_view(host).empty() || std::string_view(host) == "localhost";
    if (path && local) out.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return out;
}

namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// One drag over the window at a time (GTK delivers them one after another).
struct DropState {
  FileDropSink sink;
  bool ours = false;        // the current drag carries files from outside
  bool requested = false;   // the URI list was asked for
  bool dropping = false;    // released; waiting for the data to finish
  // Set when the data arrived, even when it held no paths.
  bool have_paths = false;
  std::vector<std::string> paths;
  int x = 0;
  int y = 0;
  // Id of the pending leave_later timeout, 0 when none is pending.
  guint leave_source = 0;

  void emit(FileDropEvent::Kind kind) {
    // Leave events carry no paths; Over and Drop carry whatever list is known so far.
    if (sink) sink(FileDropEvent{kind, kind == FileDropEvent::Kind::Leave ? std::vector<std::string>{} : paths, x, y});
  }
  void cancel_leave() {
    if (leave_source) g_source_remove(leave_source);
    leave_source = 0;
  }
  // Returns to the idle state after a Leave or a Drop, so the next drag is checked and its data
  // requested afresh.
  void reset() {
    cancel_leave();
    ours = requested = dropping = have_paths = false;
    paths.clear();
  }
};

bool carries_outside_files(GtkWidget* widget, GdkDragContext* context) {
  // A drag started in this program (the page's own drag and drop) is WebKit's.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  (void)widget;
  // A drag is claimed only when its source offers text/uri-list.
  return g_list_find(gdk_drag_context_list_targets(context), uri_list_atom()) != nullptr;
}

// Returning FALSE for an unclaimed drag lets WebKit's handler take it. A claimed drag always
// answers with the copy action and an Over event at the pointer.
gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  // A motion after a leave means the pointer came back, so the pending leave is dropped.
  st->cancel_leave();
  if (!st->ours) {
    if (!carries_outside_files(widget, context)) return FALSE;
    st->ours = true;
  }
  st->x = x;
  st->y = y;
  // The list is requested once per drag; until it arrives, Over events carry an empty list.
  if (!st->requested) {
    st->requested = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  st->emit(FileDropEvent::Kind::Over);
  return TRUE;
}

// GTK sends "leave" also right before "drop"; a leave is real only when no
// drop follows at once.
gboolean leave_later(gpointer data) {
  auto* st = static_cast<DropState*>(data);
  st->leave_source = 0;
  st->emit(FileDropEvent::Kind::Leave);
  st->reset();
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  // During a drop, nothing is scheduled, because finish_drop resets the state itself.
  if (!st->ours || st->dropping) return;
  // Stopping the emission keeps WebKit from seeing the leave of a claimed drag.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  st->cancel_leave();
  // A repeated leave replaces the timer instead of stacking a second one; the 100 ms give a
  // following drop or motion time to cancel it.
  st->leave_source = g_timeout_add(100, leave_later, st);
}

// Success is reported to the source only when at least one local path was found. FALSE for delete
// asks the source to keep its files.
void finish_drop(DropState* st, GdkDragContext* context, guint time) {
  st->emit(FileDropEvent::Kind::Drop);
  gtk_drag_finish(context, !st->paths.empty(), FALSE, time);
  st->reset();
}

// A drop checks the targets itself, since it may arrive for a drag that no motion has claimed. If
// the data is already there, the drop finishes now; otherwise on_data finishes it.
gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* st = static_cast<DropState*>(data);
  if (!st->ours && !carries_outside_files(widget, context)) return FALSE;
  st->cancel_leave();
  st->ours = true;
  st->dropping = true;
  st->x = x;
  st->y = y;
  if (st->have_paths) {
    finish_drop(st, context, time);
  } else {
    st->requested = true;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  }
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* st = static_cast<DropState*>(data);
  // Data for a drag that was not claimed goes on to WebKit.
  if (!st->ours) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* raw = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  // Missing or empty data counts as received with no paths, so a pending drop still finishes and
  // reports failure.
  st->paths = raw && length > 0
                  ? paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(length)))
                  : std::vector<std::string>{};
  st->have_paths = true;
  if (st->dropping) finish_drop(st, context, time);
}

}  // namespace

void attach_file_drop(WebKitWebView* view, FileDropSink sink) {
  auto* st = new DropState;
  st->sink = std::move(sink);
  GtkWidget* widget = GTK_WIDGET(view);
  // WebKit's own drop target stays: it takes the page's internal drags. Our
  // handlers run first and claim only drags of files from outside.
  GtkTargetList* targets = gtk_drag_dest_get_target_list(widget);
  // The URI target is appended to WebKit's own list rather than replacing it; a view without a
  // target list gets nothing added.
  if (targets) gtk_target_list_add(targets, uri_list_atom(), 0, 0);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), st);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), st);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), st);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), st);
  // The state lives as long as this data key on the widget; the destroy callback removes a pending
  // leave timer first, so the timer cannot fire on freed state.
  g_object_set_data_full(G_OBJECT(widget), "fennlow-file-drop", st, [](gpointer p) {
    auto* state = static_cast<DropState*>(p);
    state->cancel_leave();
    delete state;
  });
}

}  // namespace fennlow::shell
