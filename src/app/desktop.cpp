#include "app/desktop.hpp"

#include <iostream>

#include <nlohmann/json.hpp>

#include "ipc/server.hpp"
#include "app/host.hpp"
#include "shell/shell.hpp"

namespace fennlow {

int run_desktop(Host& host, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto options = shell::parse_shell_options(args);
  if (!options) {
    std::cerr << "[Shell] " << options.error() << std::endl;
    return 2;
  }
  shell::ShellLaunch launch;
  launch.page_url = options->page_url.value_or(host.server->page_url());
  launch.argv = std::move(args);
  launch.ready = &host.app_state->frontend_ready;
  launch.browser = options->browser;
  // Drops become page events: {"paths": [...], "position": {"x", "y"}}.
  launch.on_file_drop = [&events = host.events](const shell::FileDropEvent& e) {
    nlohmann::ordered_json payload;
    payload["paths"] = e.paths;
    payload["position"] = {{"x", e.x}, {"y", e.y}};
    events.emit_to_pages(shell::file_drop_event_name(e.kind), payload);
  };
  return shell::run_shell(launch);
}

}  // namespace fennlow
