#include "shell/main_window.hpp"

#include <cstdlib>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/file.hpp"
#include "shell/links.hpp"
#include "shell/window_ops.hpp"

namespace fennlow::shell {

namespace {

// "scheme://host:port" of an address, or the address itself when it has no
// authority.
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  auto path = url.find_first_of("/?#", scheme_end + 3);
  return url.substr(0, path);
}

bool same_origin(const std::string& url, const std::string& origin) {
  if (url.compare(0, origin.size(), origin) != 0) return false;
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

// Links the page opens in a new window (target "_blank"), and clicked links
// that leave the front end's origin, go to the desktop's default handler
// when they are web, mail or telephone links; the web view itself never
// leaves the front end.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const std::string& origin = *static_cast<const std::string*>(data);
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  const bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool leaves = webkit_navigation_action_get_navigation_type(action) ==
                          WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                      !same_origin(url, origin);
  if (!new_window && !leaves) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (auto opened = open_external_url(url); !opened) g_printerr("[Shell] %s\n", opened.error().c_str());
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  // The black backdrop only covers the time before the first paint; from
  // here on the page's own (transparent) background shows through.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (gtk_widget_get_visual(GTK_WIDGET(window)) == gdk_screen_get_rgba_visual(screen)) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
}

#ifdef FENNLOW_TEST_HOOKS
// Test builds: FENNLOW_TEST_SCRIPT names a script injected into the page
// once its document has loaded, so desktop tests can drive the page.
void add_test_script(WebKitUserContentManager* content) {
  const char* path = std::getenv("FENNLOW_TEST_SCRIPT");
  if (!path || !*path) return;
  auto text = platform::read_regular_file<std::string>(path);
  if (!text) return;
  WebKitUserScript* script = webkit_user_script_new(
      text->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}
#endif

}  // namespace

MainWindow::MainWindow(const std::string& url, std::function<void()> on_closed, FileDropSink on_file_drop)
    : origin_(origin_of(url)), on_closed_(std::move(on_closed)) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(widget);
  gtk_widget_set_name(widget, kMainWindowLabel);
  gtk_window_set_title(window_, kMainWindowTitle);
  gtk_window_set_default_size(window_, kInitialWidth, kInitialHeight);
  GdkGeometry hints{};
  hints.min_width = kMinimumWidth;
  hints.min_height = kMinimumHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(window_, FALSE);
  gtk_window_set_resizable(window_, TRUE);

  // Transparent where the page is: an RGBA visual and no window background.
  GdkScreen* screen = gtk_widget_get_screen(widget);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
#ifdef FENNLOW_TEST_HOOKS
  add_test_script(content);
#endif
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_enable_webgl(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  GdkRGBA black{0, 0, 0, 1};
  webkit_web_view_set_background_color(view_, &black);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), &origin_);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), window_);
  if (on_file_drop) attach_file_drop(view_, std::move(on_file_drop));

  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(widget, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  g_signal_connect(widget, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  g_signal_connect(view_, "close", G_CALLBACK(&MainWindow::on_view_close), this);
  webkit_web_view_load_uri(view_, url.c_str());
  gtk_widget_show_all(widget);
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

MainWindow::~MainWindow() { destroy(); }

void MainWindow::on_destroy(void*, void* data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  self->view_ = nullptr;
  if (auto cb = std::move(self->on_closed_)) cb();
}

int MainWindow::on_delete(void*, void*, void* data) {
  auto* self = static_cast<MainWindow*>(data);
  // A hung page cannot answer: it does not keep the window open.
  if (!self->view_ || !webkit_web_view_get_is_web_process_responsive(self->view_)) return FALSE;
  // Runs the page's beforeunload: the view emits "close" when the page lets
  // the window go (or has no objection), and nothing when the user stays.
  webkit_web_view_try_close(self->view_);
  return TRUE;
}

void MainWindow::on_view_close(void*, void* data) {
  static_cast<MainWindow*>(data)->destroy();
}

void MainWindow::present() { window_present(window_); }

void MainWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

}  // namespace fennlow::shell
