// Files dropped on the main window from the file manager. WebKitGTK would
// otherwise take a dropped file as a page to open (or hand the page a File
// without its path); the window instead reports drags that carry file URIs
// from outside the program as three kinds of event, which the host sends to
// the page as "drag-over", "drag-leave" and "drag-drop". Drags that start
// inside the page (the media bin to the timeline) stay with WebKit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace fennlow::shell {

struct FileDropEvent {
  enum class Kind { Over, Leave, Drop };
  Kind kind;
  std::vector<std::string> paths;  // Drop: the dropped files; Over: known once GTK delivered them
  int x = 0;                       // window coordinates (CSS pixels at zoom 1)
  int y = 0;
};

using FileDropSink = std::function<void(const FileDropEvent&)>;

// The page event's name for a kind.
const char* file_drop_event_name(FileDropEvent::Kind kind);

// Local paths named by a text/uri-list body: file: URIs only, percent-decoded;
// comment lines, other schemes and remote hosts are left out.
std::vector<std::string> paths_from_uri_list(std::string_view text);

// Routes the view's drops to `sink` (GTK thread). The sink lives as long as
// the view.
void attach_file_drop(WebKitWebView* view, FileDropSink sink);

}  // namespace fennlow::shell
