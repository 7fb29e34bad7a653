#include "app/desktop.hpp"


#include <nlohmann/json.hpp>

#include "ipc/server.hpp"
#include "lib/log/log.hpp"
#include "app/host.hpp"
#include "lib/access/path_grants.hpp"
#include "shell/shell.hpp"
#include "shell/shell_runtime.hpp"

namespace fennlow {

int run_desktop(Host& host, int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto options = shell::parse_shell_options(args);
  if (!options) {
    log::Logger{"Shell"}.error(options.error());
    return 2;
  }
  shell::ShellLaunch launch;
  launch.page_url = options->page_url.value_or(host.server->page_url());
  launch.argv = std::move(args);
  launch.ready = &host.app_state->frontend_ready;
  launch.browser = options->browser;
  // Drops become page events: {"paths": [...], "position": {"x", "y"}}.
  // What is dropped becomes loadable through /local first.
  launch.on_file_drop = [&events = host.events, grants = host.shared.get<PathGrants>()](const shell::FileDropEvent& e) {
    if (grants && e.kind == shell::FileDropEvent::Kind::Drop) grants->grant(e.paths);
    nlohmann::ordered_json payload;
    payload["paths"] = e.paths;
    payload["position"] = {{"x", e.x}, {"y", e.y}};
    events.emit_to_pages(shell::file_drop_event_name(e.kind), payload);
  };
  // Files to open: those of this launch, and those later launches hand
  // over; the page takes them when it starts and on "open-files".
  shell::add_open_requests(options->files);
  launch.files = options->files;
  launch.on_open_files = [&events = host.events](std::vector<std::string> files) {
    shell::add_open_requests(std::move(files));
    events.emit_to_pages("open-files", nlohmann::ordered_json::object());
  };
  return shell::run_shell(launch);
}

}  // namespace fennlow
