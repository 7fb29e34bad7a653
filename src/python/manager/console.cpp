/*
 * Streams console output to the log and to the pages. say_one turns each raw line into valid
 * UTF-8, logs it and emits a "python-console" event carrying the task and target. Both console_say
 * and run_console_step send their lines through it. run_console_step emits the title, starts the
 * program, and forwards its merged output line by line. It then waits for the exit and emits the
 * success or failure lines.
 */
#include "python/manager/console.hpp"

#include <nlohmann/json.hpp>

#include "platform/process.hpp"
#include "platform/text.hpp"
#include "python/loggers.hpp"
#include "python/manager/python_manager.hpp"

namespace fennlow::python {

namespace {
void say_one(const PythonManager& manager, const std::string& task, const std::string& target, const std::string& raw) {
  // nlohmann's dump throws on invalid UTF-8, so program bytes are cleaned before they reach the
  // event.
  std::string line = platform::to_valid_utf8(raw);
  kManagerLog.detail(line);
  manager.emit("python-console", nlohmann::ordered_json{{"task", task}, {"target", target}, {"line", line}});
}
}  // namespace

void console_say(const PythonManager& manager, const std::string& task, const std::string& target,
                 const std::vector<std::string>& lines) {
  for (const auto& line : lines) say_one(manager, task, target, line);
}

Result<int> run_console_step(const PythonManager& manager, const ConsoleStep& step) {
  auto say = [&](const std::string& raw) { say_one(manager, step.task, step.target, raw); };
  for (const auto& line : step.title) say(line);

  platform::ProcessOptions options;
  options.in = platform::Stdio::Discard;
  options.out = platform::Stdio::Pipe;
  options.err_to_out = true;
  options.new_session = true;
  options.working_dir = step.working_dir.string();
  options.extra_env = step.env;
  auto started = platform::Process::start(step.argv, options);
  if (!started) return Error{started.error()};
  auto child = std::move(*started);
  // Drains the pipe before waiting; waiting first could stall a child that writes more than the
  // pipe holds.
  child->for_each_stdout_line(say);
  platform::ExitStatus status = child->wait();
  // A child killed by signal 9 answers -9; only code 0 selects on_success.
  int code = status.signal ? -status.signal : status.code;
  for (const auto& line : code == 0 ? step.on_success : step.on_failure) say(line);
  return code;
}

}  // namespace fennlow::python
