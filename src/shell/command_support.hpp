// Helpers shared by the host.* command handlers.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "lib/commands/command.hpp"

typedef struct _GtkWindow GtkWindow;

namespace fennlow::shell {

struct ShellRuntime;

inline constexpr const char* kNoDesktop = "没有运行中的桌面界面";
inline constexpr const char* kNoWindow = "主窗口不存在";

// Runs `start` on the GTK thread with the running shell and waits until it
// calls `finish`. Returns the error text when no shell runs or the main loop
// ends first.
std::optional<std::string> with_shell(
    std::function<void(ShellRuntime& shell, std::function<void()> finish)> start);

// Runs `fn` on the GTK thread with the main window (error when there is
// none) and waits for it.
std::optional<std::string> with_main_window(std::function<void(GtkWindow* window)> fn);

// The argument at `i` when present, else `fallback`.
std::string text_or(const Args& args, std::size_t i, std::string fallback = {});
bool bool_or(const Args& args, std::size_t i, bool fallback);

}  // namespace fennlow::shell
