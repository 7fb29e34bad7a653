#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_table.hpp"
#include "app/desktop.hpp"
#include "app/host.hpp"
#include "lib/access/path_grants.hpp"
#include "ipc/server.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/log/log.hpp"
#include "platform/paths.hpp"
#include "platform/exec.hpp"
#include "platform/process.hpp"
#include "platform/signals.hpp"
#include "shell/shell_runtime.hpp"
#include "plugin_host/commands.hpp"
#include "python/commands.hpp"
#include "python/manager/python_manager.hpp"
#include "shell/commands.hpp"
#include "lib/version/version.hpp"
#include "update/commands.hpp"
#include "shell/page_dialogs.hpp"

namespace fennlow {

Host::Host() : app_state(std::make_shared<AppState>()) {}
Host::~Host() = default;

namespace {

struct Options {
  bool version = false;
  bool serve = false;
  std::uint16_t port = 0;
};

Result<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--version") {
      o.version = true;
    } else if (a == "--serve") {
      o.serve = true;
    } else if (a == "--port" && i + 1 < argc) {
      char* end = nullptr;
      long p = std::strtol(argv[++i], &end, 10);
      if (*end || p < 0 || p > 65535) return Error{std::string("invalid --port: ") + argv[i]};
      o.port = static_cast<std::uint16_t>(p);
    }
    // Other options belong to the desktop shell.
  }
  return o;
}

// Headless mode: serve until SIGINT/SIGTERM. host.restart ends the wait
// too and then runs the program file again in this process (after an
// update, the new version), keeping the streams a script reads the address
// from.
int run_serve(Host& host, char** argv) {
  static std::atomic<bool> restart{false};
  shell::set_headless_restart([] {
    restart = true;
    platform::request_termination();
  });
  // No desktop: the page draws the file dialogs over the host's folders.
  shell::use_page_dialogs(&host.events);
  // The address line is read by scripts that start the headless host.
  log::line(log::Level::Info, "FENNLOW_URL=" + host.server->page_url());
  platform::wait_for_termination();
  // The restart command's own answer is still on its way to the page.
  if (restart) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Children first: commands waiting for them (FFmpeg runs, console steps)
  // then end, and stopping the server does not wait behind them.
  platform::end_children();
  host.server->stop();
  if (!restart) return 0;
  std::vector<std::string> args;
  for (char** a = argv; *a; ++a) args.emplace_back(*a);
  if (auto exe = platform::executable_path()) args.at(0) = exe->string();
  log::Logger{"App"}.info("正在重启程序");
  std::fflush(stdout);
  platform::unblock_termination_signals();
  auto replaced = platform::replace_process(args);
  log::Logger{"App"}.error("重启失败: " + replaced.error());
  return 1;
}

}  // namespace

int run(int argc, char** argv) {
  // Log lines are read by people and tests alike: flush each one.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  platform::ignore_broken_pipe();

  auto parsed = parse_options(argc, argv);
  if (!parsed) {
    log::line(log::Level::Error, parsed.error());
    return 2;
  }
  const Options options = *parsed;
  if (options.version) {
    std::printf("Fennlow %.*s\n", static_cast<int>(program_version().size()), program_version().data());
    return 0;
  }
  // Blocked before any thread starts so that only the headless loop's wait
  // receives them.
  if (options.serve) platform::block_termination_signals();

  auto host = std::make_unique<Host>();
  host->shared.put(host->app_state);

  // The front end's contract first, then the host.* facilities (the shell's,
  // the plug-ins' user-data folder, the page's direct access to the Python
  // gateway, and the self-update).
  host->dispatcher = std::make_unique<Dispatcher>(
      std::vector{&command_table(), &shell::command_rows(), &plugin_host::command_rows(),
                  &python::host_command_rows(), &update::command_rows()},
      host->shared, host->command_thread, host->workers);
  run_setup_hook(*host);

  host->server = std::make_unique<ipc::Server>(
      ipc::ServerOptions{options.port, {}, {}, host->shared.get<PathGrants>()}, *host->dispatcher, host->events);
  if (auto started = host->server->start(); !started) {
    log::line(log::Level::Error, "无法启动本地服务: " + started.error());
    return 1;
  }
  // The page may call the gateway directly (get_python_gateway_auth).
  if (auto python = host->shared.get<python::PythonManager>()) {
    const std::string port = std::to_string(host->server->port());
    python->set_page_origins({"http://127.0.0.1:" + port, "http://localhost:" + port});
  }

  int code = 0;
  if (options.serve) {
    code = run_serve(*host, argv);
  } else {
    code = run_desktop(*host, argc, argv);
  }
  // Children (FFmpeg, git, pip, the gateway) end with the program; a crash
  // takes them along through the parent-death signal instead.
  platform::end_children();
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside long commands; do not wait for them.
  std::_Exit(code);
}

}  // namespace fennlow
