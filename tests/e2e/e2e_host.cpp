// The host as browser tests need it: the real start-up (setup hook, the
// front-end command table and the shell's table, the loopback server), with
// the native dialogs answered from queues the test fills, so flows that open
// a dialog run headless. Extra commands:
//
//   e2e.emit {event, payload?}          sends a host event to the pages (as
//                                       the desktop window does for file drops)
//   e2e.dialog.answer {dialog, value}   queues the answer of the next
//                                       host.dialog.<dialog> (open, save,
//                                       message, confirm)
//   e2e.dialog.requests {}              the dialogs asked for so far:
//                                       [{dialog, args}], oldest first
//
// A dialog with no queued answer fails with a text naming it. With
// FENNLOW_E2E_PYTHON_RESOURCES set, the Python extension host takes its
// resources (environment archive, gateway) from that folder (the build's
// stage) instead of beside this executable. Prints
// FENNLOW_URL=... like `fennlow --serve` and runs until its standard input
// closes (or it is killed).
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/command_table.hpp"
#include "app/host.hpp"
#include "ipc/server.hpp"
#include "lib/access/path_grants.hpp"
#include "lib/commands/dispatcher.hpp"
#include "plugin_host/commands.hpp"
#include "python/commands.hpp"
#include "update/commands.hpp"
#include "python/manager/python_manager.hpp"
#include "shell/commands.hpp"
#include "lib/commands/command.hpp"

namespace {

using namespace fennlow;

EventBus* g_events = nullptr;

struct DialogQueues {
  std::mutex mu;
  std::map<std::string, std::deque<Json>> answers;
  Json requests = Json::array();
};
DialogQueues g_dialogs;

CommandResult emit_event(CallContext& ctx) {
  const std::string event = ctx.args.text("event");
  const Json payload = ctx.args.has("payload") ? ctx.args.json("payload") : Json();
  // As the desktop window does for a drop: the dropped files may be loaded.
  if (event == "drag-drop" && payload.is_object() && payload.contains("paths")) {
    shell::grant_picked(ctx.shared, payload["paths"]);
  }
  g_events->emit_to_pages(event, payload);
  return CommandResult::ok();
}

CommandResult queue_answer(CallContext& ctx) {
  std::lock_guard lock(g_dialogs.mu);
  g_dialogs.answers[ctx.args.text("dialog")].push_back(ctx.args.has("value") ? ctx.args.json("value") : Json());
  return CommandResult::ok();
}

CommandResult dialog_requests(CallContext&) {
  std::lock_guard lock(g_dialogs.mu);
  return CommandResult::ok(g_dialogs.requests);
}

// The shell's dialog rows name their arguments; the request log keeps them
// by name so tests can check what the page asked for.
const CommandSpec* find_row(const std::vector<CommandSpec>& table, const std::string& name) {
  for (const auto& row : table) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

CommandResult answer_dialog(CallContext& ctx) {
  const std::string name = ctx.command;
  const std::string dialog = name.substr(name.rfind('.') + 1);
  Json args = Json::object();
  if (const CommandSpec* row = find_row(shell::command_rows(), name)) {
    for (const ArgSpec& arg : row->keys) {
      if (!ctx.args.has(arg.key)) continue;
      switch (arg.type) {
        case ArgType::Text:
        case ArgType::Path: args[arg.key] = ctx.args.text(arg.key); break;
        case ArgType::Bool: args[arg.key] = ctx.args.boolean(arg.key); break;
        case ArgType::Number: args[arg.key] = ctx.args.number(arg.key); break;
        default: args[arg.key] = ctx.args.json(arg.key); break;
      }
    }
  }
  std::lock_guard lock(g_dialogs.mu);
  g_dialogs.requests.push_back(Json{{"dialog", dialog}, {"args", args}});
  auto& queue = g_dialogs.answers[dialog];
  if (queue.empty()) return CommandResult::error("e2e: no queued answer for " + name);
  Json answer = std::move(queue.front());
  queue.pop_front();
  // As the real open and save dialogs do: what was picked may be loaded.
  if (dialog == "open" || dialog == "save") shell::grant_picked(ctx.shared, answer);
  return CommandResult::ok(std::move(answer));
}

// The shell's rows with the dialogs answered from the queues.
std::vector<CommandSpec> shell_rows_with_queued_dialogs() {
  std::vector<CommandSpec> table = shell::command_rows();
  for (auto& row : table) {
    if (std::string(row.name).rfind("host.dialog.", 0) == 0) row.handler = answer_dialog;
  }
  return table;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto host = std::make_unique<Host>();
  host->shared.put(host->app_state);
  g_events = &host->events;

  static const std::vector<CommandSpec> shell = shell_rows_with_queued_dialogs();
  static const std::vector<CommandSpec> extra = {
      {"e2e.emit", {{"event", ArgType::Text}, {"payload", ArgType::Any, true}}, CommandKind::Sync, emit_event},
      {"e2e.dialog.answer", {{"dialog", ArgType::Text}, {"value", ArgType::Any, true}}, CommandKind::Sync,
       queue_answer},
      {"e2e.dialog.requests", {}, CommandKind::Sync, dialog_requests},
  };
  host->dispatcher = std::make_unique<Dispatcher>(
      std::vector<const std::vector<CommandSpec>*>{&command_table(), &shell, &plugin_host::command_rows(),
                                                     &python::host_command_rows(), &update::command_rows(), &extra},
      host->shared, host->command_thread, host->workers);
  run_setup_hook(*host);
  if (const char* resources = std::getenv("FENNLOW_E2E_PYTHON_RESOURCES"); resources && *resources) {
    if (auto old = host->shared.get<python::PythonManager>()) old->stop_monitor();
    python::Settings settings = python::Settings::from_environment();
    settings.resource_dir = resources;
    auto* events = &host->events;
    auto manager = python::PythonManager::create(
        std::move(settings),
        [events](const std::string& event, const nlohmann::ordered_json& payload) { events->emit_to_pages(event, payload); });
    host->shared.put(manager);
    manager->start_monitor();
  }

  host->server = std::make_unique<ipc::Server>(ipc::ServerOptions{0, {}, {}, host->shared.get<PathGrants>()},
                                               *host->dispatcher, host->events);
  if (auto started = host->server->start(); !started) {
    std::cerr << started.error() << std::endl;
    return 1;
  }
  if (auto python = host->shared.get<python::PythonManager>()) {
    const std::string port = std::to_string(host->server->port());
    python->set_page_origins({"http://127.0.0.1:" + port, "http://localhost:" + port});
  }
  std::cout << "FENNLOW_URL=" << host->server->page_url() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  host->server->stop();
  std::fflush(stdout);
  // Like the program itself: worker threads may still be inside commands.
  std::_Exit(0);
}
