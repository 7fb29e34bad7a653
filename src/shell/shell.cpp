/*
 * Parses the shell's own command-line options and runs the desktop main loop. run_shell claims the
 * single-instance lock, and a launch that finds the program running hands its files over and
 * returns. Otherwise it opens GTK and either starts an external browser watched by a thread or
 * creates the MainWindow. It then publishes the ShellRuntime, adds GLib sources for hand-overs and
 * termination signals, and runs the loop. Every quit goes through LoopState::end, which records
 * the exit code and whether to restart; after the loop the pieces are torn down, and a restart
 * relaunches argv only after the lock is released.
 */
#include "shell/shell.hpp"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "platform/paths.hpp"
#include "lib/log/log.hpp"
#include "platform/process.hpp"
#include "shell/browser.hpp"
#include "shell/dialogs.hpp"
#include "shell/ui_language.hpp"
#include "shell/gtk_thread.hpp"
#include "shell/main_window.hpp"
#include "shell/shell_runtime.hpp"
#include "platform/single_instance.hpp"

namespace fennlow::shell {

namespace fs = std::filesystem;
using platform::Claim;
using platform::SingleInstance;

Result<ShellOptions> parse_shell_options(const std::vector<std::string>& args) {
  ShellOptions out;
  // Starting at 1 skips argv[0]; dash options not named here are ignored and left for the host.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--browser") {
      out.browser = true;
    } else if (args[i] == "--page-url") {
#ifdef FENNLOW_TEST_HOOKS
      if (i + 1 >= args.size()) return Error{"--page-url 需要一个地址"};
      out.page_url = args[++i];
#else
      return Error{"--page-url 仅在测试构建中可用"};
#endif
    } else if (args[i] == "--port") {
      // Steps over the option's value so it is not taken for a file name; a trailing --port with
      // no value simply ends the loop.
      ++i;  // the host's option and its value
    } else if (!args[i].empty() && args[i][0] != '-') {
      std::error_code ec;
      auto full = fs::absolute(args[i], ec);
      // When making the path absolute fails, the argument is kept as typed; for example
      // "a/../b.mp4" run from /home/u becomes "/home/u/b.mp4".
      out.files.push_back(ec ? args[i] : full.lexically_normal().string());
    }
  }
  return out;
}

namespace {

constexpr log::Logger kLog{"Shell"};

// Shared by the GLib callbacks and the runtime lambdas, all on the GTK thread, for as long as
// run_shell's frame lives.
struct LoopState {
  GMainLoop* loop = nullptr;
  int exit_code = 0;
  bool restart = false;
  bool ending = false;
  std::unique_ptr<MainWindow> window;
  SingleInstance* instance = nullptr;
  std::function<void(std::vector<std::string>)> on_open_files;

  void end(int code, bool then_restart) {
    // The first caller wins: a later exit or restart request while the loop is already quitting
    // cannot change the recorded code or the restart flag.
    if (ending) return;
    ending = true;
    exit_code = code;
    restart = then_restart;
    g_main_loop_quit(loop);
  }
};

// SIGTERM or SIGINT: end like a closed window, so the browser this program
// started and its children go with it.
gboolean on_termination(gpointer data) {
  static_cast<LoopState*>(data)->end(0, false);
  // The source is kept so a repeated signal is also handled; it is removed explicitly after the
  // loop.
  return G_SOURCE_CONTINUE;
}

gboolean on_handover(gint, GIOCondition, gpointer data) {
  auto* st = static_cast<LoopState*>(data);
  std::vector<std::string> files;
  // Only a real hand-over raises the window and passes files on; an empty file list is not
  // forwarded.
  if (st->instance->accept_handover(&files)) {
    // A second launch: bring the running window forward. Failures are
    // ignored; the other process ends on its own.
    if (st->window) st->window->present();
    if (!files.empty() && st->on_open_files) st->on_open_files(std::move(files));
  }
  return G_SOURCE_CONTINUE;
}

fs::path browser_profile_folder() {
  if (auto data = platform::app_data_dir()) return *data / "browser-profile";
  // Used when the app data folder is unknown.
  return fs::temp_directory_path() / "fennlow-browser-profile";
}

// Starts the same program again with the same arguments.
Result<void> start_again(std::vector<std::string> argv) {
  // Replacing argv[0] with the executable's own path lets the new process start even when this one
  // was launched through a relative path; if that path is unknown, argv[0] stays as given.
  if (auto exe = platform::executable_path()) argv.at(0) = exe->string();
  return platform::spawn_detached(argv);
}

}  // namespace

int run_shell(const ShellLaunch& launch) {
  g_set_prgname(platform::kAppIdentifier);
  g_set_application_name("Fennlow");

  SingleInstance instance(launch.instance_folder.value_or(SingleInstance::default_folder()));
  auto claimed = instance.claim(launch.files);
  if (!claimed) {
    kLog.error("单实例检查失败: " + claimed.error());
    return 1;
  }
  if (*claimed == Claim::HandedOver) {
    kLog.info("程序已在运行，已切换到正在运行的窗口");
    return 0;
  }

  if (!gtk_init_check(nullptr, nullptr)) {
    kLog.error("无法打开图形界面: 没有可用的显示");
    return 1;
  }
  gtk_window_set_default_icon_name(platform::kAppIdentifier);

  LoopState st;
  st.loop = g_main_loop_new(nullptr, FALSE);
  st.instance = &instance;
  st.on_open_files = launch.on_open_files;

  ShellRuntime runtime;
  // These lambdas capture st by reference; the runtime is cleared after the loop, before st goes
  // out of scope.
  runtime.main_window = [&st]() -> GtkWindow* { return st.window ? st.window->window() : nullptr; };
  runtime.exit = [&st](int code) { st.end(code, false); };
  runtime.restart = [&st] { st.end(0, true); };

  std::unique_ptr<platform::Process> browser;
  std::thread browser_watch;
  std::atomic<bool> stop_browser{false};
  if (launch.browser) {
    auto exe = find_browser();
    if (!exe) {
      kLog.error("浏览器模式需要 Chromium 或 Chrome，但没有找到");
      // The loop has no other owner yet, so every early return must unref it.
      g_main_loop_unref(st.loop);
      return 1;
    }
    platform::ProcessOptions po;
    po.out = platform::Stdio::Discard;
    po.err = platform::Stdio::Discard;
    auto started = platform::Process::start(browser_command(*exe, launch.page_url, browser_profile_folder()), po);
    if (!started) {
      kLog.error("无法启动浏览器: " + started.error());
      g_main_loop_unref(st.loop);
      return 1;
    }
    browser = std::move(*started);
    kLog.info("浏览器模式: " + exe->string());
    // Closing the browser window ends the program; the program ending
    // closes the browser. Only this thread touches the process record.
    browser_watch = std::thread([&browser, &stop_browser] {
      // Polls every 200 ms. The loop ends when the browser exits by itself, or when stop_browser
      // asks this thread to kill the browser and reap it.
      while (!browser->wait_for(std::chrono::milliseconds(200))) {
        if (stop_browser) {
          browser->kill();
          browser->wait();
          return;
        }
      }
      // The browser closed on its own, so the program ends through the GTK thread; current_runtime
      // is checked because the loop may already be finishing.
      post_to_gtk([] {
        if (ShellRuntime* rt = current_runtime()) rt->exit(0);
      });
    });
  } else {
    st.window = std::make_unique<MainWindow>(launch.page_url, [&st] { st.end(0, false); }, launch.on_file_drop);
  }

  // The runtime is published before the loop runs, so posted tasks and commands can find it from
  // the first iteration.
  gtk_thread_started();
  set_current_runtime(&runtime);
  guint handover_source = g_unix_fd_add(instance.listen_fd(), G_IO_IN, on_handover, &st);
  guint term_source = g_unix_signal_add(SIGTERM, on_termination, &st);
  guint int_source = g_unix_signal_add(SIGINT, on_termination, &st);

  std::unique_ptr<LoadWatchdog> watchdog;
  if (launch.ready) {
    // Only for the log text; for example a 30000 ms timeout logs as 30.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(launch.load_timeout).count();
    watchdog = std::make_unique<LoadWatchdog>(launch.load_timeout, *launch.ready, [seconds] {
      kLog.info("前端加载超时: " + std::to_string(seconds) + " 秒内前端未发出 frontend-ready", "⏰");
      post_to_gtk([] {
        ShellRuntime* rt = current_runtime();
        if (!rt) return;
        // The startup-failure dialog's choice either restarts the program or exits it with code 0.
        show_startup_failure(rt->main_window(), page_language(), [](bool restart) {
          if (ShellRuntime* rt = current_runtime()) restart ? rt->restart() : rt->exit(0);
        });
      });
    });
  }

  g_main_loop_run(st.loop);

  // Commands and posted tasks stop finding the runtime before the window and sources it refers to
  // go away.
  set_current_runtime(nullptr);
  gtk_thread_stopped();
  watchdog.reset();
  g_source_remove(handover_source);
  g_source_remove(term_source);
  g_source_remove(int_source);
  // Destroying the window may call on_closed again; end then returns at once, because ending is
  // already set.
  st.window.reset();
  if (browser) {
    // The flag makes the watch thread kill and reap the browser; the join must come before browser
    // and stop_browser leave scope, since the thread refers to both.
    stop_browser = true;
    browser_watch.join();
  }
  // Let the window server see the window go before anything else starts.
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  g_main_loop_unref(st.loop);

  if (st.restart) {
    // The lock is let go before the new process starts, so that process claims it instead of
    // handing over to this one.
    instance.release();
    kLog.info("正在重启程序");
    if (auto started = start_again(launch.argv); !started) {
      kLog.error("重启失败: " + started.error());
      return 1;
    }
  }
  // A failed restart returns 1; otherwise the code recorded by end.
  return st.exit_code;
}

}  // namespace fennlow::shell
