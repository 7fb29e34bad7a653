// Helpers shared by the host.* command handlers.
#pragma once

#include <functional>

#include "lib/result.hpp"

typedef struct _GtkWindow GtkWindow;

namespace fennlow::shell {

struct ShellRuntime;

inline constexpr const char* kNoDesktop = "没有运行中的桌面界面";
inline constexpr const char* kNoWindow = "主窗口不存在";

// Runs `start` on the GTK thread with the running shell and waits until it
// calls `finish`. Fails when no shell runs or the main loop ends first.
Result<void> with_shell(std::function<void(ShellRuntime& shell, std::function<void()> finish)> start);

// Runs `fn` on the GTK thread with the main window (error when there is
// none) and waits for it.
Result<void> with_main_window(std::function<void(GtkWindow* window)> fn);

}  // namespace fennlow::shell
