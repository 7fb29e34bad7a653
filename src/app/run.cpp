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
#include "platform/signals.hpp"
#include "plugins/plugin_host/commands.hpp"
#include "python/commands.hpp"
#include "python/manager/python_manager.hpp"
#include "shell/commands.hpp"

namespace fennlow {

Host::Host() : app_state(std::make_shared<AppState>()) {}
Host::~Host() = default;

namespace {

struct Options {
  bool serve = false;
  std::uint16_t port = 0;
};

Result<Options> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--serve") {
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

// Headless mode: serve until SIGINT/SIGTERM.
int run_serve(Host& host) {
  // The address line is read by scripts that start the headless host.
  log::line(log::Level::Info, "FENNLOW_URL=" + host.server->page_url());
  platform::wait_for_termination();
  host.server->stop();
  return 0;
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
  // Blocked before any thread starts so that only the headless loop's wait
  // receives them.
  if (options.serve) platform::block_termination_signals();

  auto host = std::make_unique<Host>();
  host->shared.put(host->app_state);

  // The front end's contract first, then the host.* facilities (the shell's,
  // the plug-ins' user-data folder, and the page's direct access to the
  // Python gateway).
  host->dispatcher = std::make_unique<Dispatcher>(
      std::vector{&command_table(), &shell::command_rows(), &plugin_host::command_rows(),
                  &python::host_command_rows()},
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
    code = run_serve(*host);
  } else {
    code = run_desktop(*host, argc, argv);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // Worker threads may still be inside long commands; do not wait for them.
  std::_Exit(code);
}

}  // namespace fennlow
