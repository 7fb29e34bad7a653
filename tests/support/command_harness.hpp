// Runs commands of the real command table through a real Dispatcher, with
// its command thread and worker pool, and waits for the answer.
#pragma once

#include <future>
#include <optional>
#include <string>

#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::test_support {

class CommandHarness {
 public:
  CommandHarness() : dispatcher_({&command_table()}, shared_, cmd_, pool_) {}

  SharedRegistry& shared() { return shared_; }

  // Answers the call; a name missing from the table yields nullopt.
  std::optional<CommandResult> try_call(const std::string& name, CallInput input) {
    std::promise<CommandResult> answer;
    auto future = answer.get_future();
    bool found = dispatcher_.dispatch(name, std::move(input),
                                      [&](CommandResult r) { answer.set_value(std::move(r)); });
    if (!found) return std::nullopt;
    return future.get();
  }

  CommandResult call(const std::string& name, Json args = Json::object()) {
    CallInput input;
    input.args = std::move(args);
    auto r = try_call(name, std::move(input));
    if (!r) return CommandResult::error("test harness: no command " + name);
    return std::move(*r);
  }

 private:
  SharedRegistry shared_;
  SerialExecutor cmd_{"cmd"};
  TaskPool pool_{"worker"};
  Dispatcher dispatcher_;
};

}  // namespace fennlow::test_support
