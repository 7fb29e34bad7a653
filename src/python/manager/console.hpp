// The console steps of extension management (git clone, git pull, the torch
// install and the requirements install). Each runs one program from an
// argument list, never through a shell: standard input closed, a new session
// with no terminal (so nothing can wait for a prompt), standard output and
// error merged. Every line, framed by the step's title and result lines, is
// written to the host's standard output and sent to the pages as
// "python-console" {task, target, line}; the extension screen shows that
// stream as its console.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::python {

class PythonManager;

struct ConsoleStep {
  std::string task;    // "clone", "update", "torch", "requirements"
  std::string target;  // what the step works on, as the page named it
  std::vector<std::string> title;  // lines before the program's output
  std::vector<std::string> argv;
  std::filesystem::path working_dir;
  std::map<std::string, std::string> env;
  std::vector<std::string> on_success;
  std::vector<std::string> on_failure;
};

// Writes `lines` to standard output and the pages' console as `task` on
// `target`, like a step's own lines (for what the host itself has to say).
void console_say(const PythonManager& manager, const std::string& task, const std::string& target,
                 const std::vector<std::string>& lines);

// Runs the step to its end and answers the program's exit code (a signal
// shows as its negative number); a program that cannot be started is the
// system's error text.
Result<int> run_console_step(const PythonManager& manager, const ConsoleStep& step);

}  // namespace fennlow::python
