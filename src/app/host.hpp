// The records the running program is made of, created once at start-up.
#pragma once

#include <memory>

#include "lib/commands/shared_registry.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/state/app_state.hpp"

namespace fennlow {

class Dispatcher;
namespace ipc {
class Server;
}

struct Host {
  Host();
  ~Host();

  std::shared_ptr<AppState> app_state;
  SharedRegistry shared;
  EventBus events;
  SerialExecutor command_thread{"cmd"};
  TaskPool workers{"worker"};
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<ipc::Server> server;
};

// Program entry: builds the host, runs the setup hook, starts the server and
// then either the desktop window or the headless loop (--serve).
int run(int argc, char** argv);

// The start-up steps that do not depend on how the page is shown.
void run_setup_hook(Host& host);

}  // namespace fennlow
