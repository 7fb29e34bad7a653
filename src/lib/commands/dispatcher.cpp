#include "lib/commands/dispatcher.hpp"

#include <exception>
#include <new>

#include "lib/commands/arg_errors.hpp"
#include "lib/commands/json_parse.hpp"
#include "lib/runtime/executors.hpp"

namespace fennlow {

Json CommandResult::to_json() const {
  if (is_error()) return Json(error_text());
  if (is_bytes()) {
    Json arr = Json::array();
    arr.get_ref<Json::array_t&>().reserve(bytes().size());
    for (auto b : bytes()) arr.push_back(b);
    return arr;
  }
  return json();
}

CommandResult::~CommandResult() {
  if (auto* json = std::get_if<Json>(&value_)) release_json(*json);
}

Result<Bytes> CallContext::decode_bytes(const Json& value) { return json_to_bytes(value, attachments); }

Dispatcher::Dispatcher(std::vector<const std::vector<CommandSpec>*> tables,
                       const SharedRegistry& shared, SerialExecutor& command_thread,
                       TaskPool& workers)
    : tables_(std::move(tables)), shared_(shared), command_thread_(command_thread),
      workers_(workers) {}

const CommandSpec* Dispatcher::find(std::string_view name) const {
  for (const auto* table : tables_)
    for (const auto& spec : *table)
      if (name == spec.name) return &spec;
  return nullptr;
}

CommandResult Dispatcher::run(const CommandSpec& spec, CallInput input) const {
  // Memory running out during one call (decoding, the handler, building the
  // answer) fails that call; every document the call holds is released
  // without allocating (release_json), so the unwinding cannot end the
  // program.
  try {
    auto args = decode_args(spec, input);
    release_json(input.args);
    if (!args) return CommandResult::error(args.error(), ErrorKind::InvalidArgument);
    CallContext ctx{spec.name, std::move(*args), shared_, std::move(input.attachments),
                    input.window_label};
    return spec.handler(ctx);
  } catch (const std::bad_alloc& e) {
    release_json(input.args);
    return CommandResult::error(std::string(kOutOfMemory) + e.what());
  } catch (const std::exception& e) {
    return CommandResult::error(e.what());
  } catch (...) {
    return CommandResult::error("unknown error");
  }
}

bool Dispatcher::dispatch(std::string_view name, CallInput input, Answer done) {
  const CommandSpec* spec = find(name);
  if (!spec) return false;
  auto job = [this, spec, input = std::move(input), done = std::move(done)]() mutable {
    try {
      done(run(*spec, std::move(input)));
    } catch (const std::bad_alloc&) {
      // Not even the answer fitted; the transport's own limits close the
      // exchange. The thread, and with it the program, goes on.
    }
  };
  if (spec->kind == CommandKind::Sync) {
    command_thread_.post(std::move(job));
  } else {
    workers_.post(std::move(job));
  }
  return true;
}

}  // namespace fennlow
