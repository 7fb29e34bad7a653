// The program's one main window: frameless, transparent, with a web view on
// the front end's address. The page draws its own title bar and moves,
// minimises, maximises and closes the window through the host.window.*
// commands (window_ops.hpp).
#pragma once

#include <functional>
#include <string>

#include "shell/file_drop.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace fennlow::shell {

inline constexpr const char* kMainWindowLabel = "main";
inline constexpr const char* kMainWindowTitle = "Velbrook - 轻量级视频编辑器：Fennlow Video Editor";
inline constexpr int kInitialWidth = 1280;
inline constexpr int kInitialHeight = 800;
inline constexpr int kMinimumWidth = 1024;
inline constexpr int kMinimumHeight = 768;

class MainWindow {
 public:
  // Creates the window (GTK thread) and starts loading `url`. `on_closed`
  // runs once the window has been destroyed; files dropped on the window go
  // to `on_file_drop`.
  MainWindow(const std::string& url, std::function<void()> on_closed, FileDropSink on_file_drop = {});
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Null once the window has been destroyed.
  GtkWindow* window() const { return window_; }
  // Un-hides, de-iconifies and focuses the window.
  void present();
  // Destroys the window now (before a restart).
  void destroy();

 private:
  static void on_destroy(void* widget, void* self);
  // Closing (window manager or host.window.close) first asks the page,
  // which may keep the window open for unsaved edits.
  static int on_delete(void* widget, void* event, void* self);
  static void on_view_close(void* view, void* self);

  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string origin_;
  std::function<void()> on_closed_;
};

}  // namespace fennlow::shell
