// The host's loopback server and real command table, plus "e2e.emit", which
// sends a host event to the pages. Prints FENNLOW_URL=... like
// `fennlow --serve` and runs until its standard input closes.
#include <iostream>
#include <memory>
#include <string>

#include "ipc/server.hpp"
#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/state/app_state.hpp"

namespace {

fennlow::EventBus* g_events = nullptr;

fennlow::CommandResult emit_event(fennlow::CallContext& ctx) {
  g_events->emit_to_pages(ctx.args.text("event"), ctx.args.has("payload") ? ctx.args.json("payload") : fennlow::Json());
  return fennlow::CommandResult::ok();
}

}  // namespace

int main() {
  using namespace fennlow;
  SharedRegistry shared;
  shared.put(std::make_shared<AppState>());
  SerialExecutor command_thread{"cmd"};
  TaskPool workers{"worker"};
  EventBus events;
  g_events = &events;
  static const std::vector<CommandSpec> extra = {
      {"e2e.emit", {{"event", ArgType::Text}, {"payload", ArgType::Any, true}}, CommandKind::Sync, emit_event},
  };
  Dispatcher dispatcher({&command_table(), &extra}, shared, command_thread, workers);
  ipc::Server server({}, dispatcher, events);
  if (auto started = server.start(); !started) {
    std::cerr << started.error() << std::endl;
    return 1;
  }
  std::cout << "FENNLOW_URL=" << server.page_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  server.stop();
  return 0;
}
