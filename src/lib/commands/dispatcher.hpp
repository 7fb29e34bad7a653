// Finds a command by name, decodes its arguments and runs it on the right
// thread: sync commands one at a time on the command thread, async commands
// on the worker pool. The answer is handed to `done` on whichever thread ran
// the command. The dispatcher keeps no per-call state.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands/command.hpp"

namespace fennlow {

class SerialExecutor;
class TaskPool;

// One call as received from a transport.
struct CallInput {
  // The JSON argument object (null when the call carried raw bytes instead).
  Json args = Json::object();
  Attachments attachments;
  // Set when the whole call body was raw bytes instead of a JSON object.
  bool raw_bytes_payload = false;
  std::string window_label = "main";
};

using Answer = std::function<void(CommandResult)>;

// Opens the error of a call that ran out of memory ("内存不足: std::bad_alloc").
inline constexpr const char* kOutOfMemory = "内存不足: ";

class Dispatcher {
 public:
  Dispatcher(std::vector<const std::vector<CommandSpec>*> tables, const SharedRegistry& shared,
             SerialExecutor& command_thread, TaskPool& workers);

  // Returns false, without answering, when no table has `name`.
  bool dispatch(std::string_view name, CallInput input, Answer done);

  // The row for `name`, or nullptr.
  const CommandSpec* find(std::string_view name) const;

  // Runs one row on the calling thread: argument decoding, then the handler,
  // with any escaping exception turned into an error text.
  CommandResult run(const CommandSpec& spec, CallInput input) const;

 private:
  std::vector<const std::vector<CommandSpec>*> tables_;
  const SharedRegistry& shared_;
  SerialExecutor& command_thread_;
  TaskPool& workers_;
};

// Decodes `input` against the row's key list. The error is the
// argument-error text of the first failing key.
Result<Args> decode_args(const CommandSpec& spec, CallInput& input);

}  // namespace fennlow
