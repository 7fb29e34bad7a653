// Native dialogs, shown on the GTK thread and answered through a callback
// (never a nested main loop), so several can be open and the window keeps
// painting. The parent may be null (browser mode): the dialog then stands on
// its own and stays above other windows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/ui_language.hpp"

typedef struct _GtkWindow GtkWindow;

namespace fennlow::shell {

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::string ok_label;      // empty: the toolkit's OK
  std::string cancel_label;  // confirm only; empty: the toolkit's Cancel
  UiLanguage language = UiLanguage::Chinese;  // of the default buttons
};

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" matches all
};

struct FileDialogOptions {
  std::string title;
  // A folder to start in, or (save dialog) a file path or a bare file name
  // to suggest.
  std::string default_path;
  std::vector<FileFilter> filters;
  bool multiple = false;   // open only
  bool directory = false;  // open only: choose folders
  UiLanguage language = UiLanguage::Chinese;  // of the buttons and default titles
};

// Parses a message kind name ("info", "warning", "error"); nullopt for
// anything else.
std::optional<MessageKind> parse_message_kind(const std::string& name);

// All of these must be called on the GTK thread; `done` runs there too.
void show_message(GtkWindow* parent, const MessageOptions& options, std::function<void()> done);
void show_confirm(GtkWindow* parent, const MessageOptions& options, std::function<void(bool)> done);
// `done` receives the chosen paths, empty when cancelled.
void show_open(GtkWindow* parent, const FileDialogOptions& options,
               std::function<void(std::vector<std::string>)> done);
void show_save(GtkWindow* parent, const FileDialogOptions& options,
               std::function<void(std::optional<std::string>)> done);

// The start-up failure dialog of the load watchdog: true when the user
// pressed OK, false for any other dismissal.
void show_startup_failure(GtkWindow* parent, UiLanguage language, std::function<void(bool)> done);

inline constexpr const char* kStartupFailureTitle = "启动失败";
inline constexpr const char* kStartupFailureText = "主程序界面似乎没有正常载入。\n点击确定后重启程序？";

}  // namespace fennlow::shell
