// Shared pieces of the Python extension host's tests: scratch folders, a
// harness with the real command table and dispatcher plus a PythonManager
// whose events are recorded, a work directory with the real environment
// unpacked from the built archive, and local stand-in servers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lib/cache/cache.hpp"
#include "platform/process.hpp"
#include "python/manager/python_manager.hpp"
#include "python/settings.hpp"
#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::python::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path scratch(const std::string& tag);
void write_text(const fs::path& path, const std::string& text);
std::string read_text(const fs::path& path);
fs::path test_data(const std::string& name);
// Runs /usr/bin/python3 with `args`; fails the test on a non-zero exit.
void run_python(const std::vector<std::string>& args);

// Events sent to the pages, recorded in order.
class Events {
 public:
  void record(const std::string& event, const Json& payload);
  std::vector<Json> of(const std::string& event);
  // Waits until `pred` holds for some recorded payload of `event`.
  bool wait_for(const std::string& event, const std::function<bool(const Json&)>& pred,
                std::chrono::milliseconds limit);
  void clear();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, Json>> all_;
};

// Settings for tests: resources from the staged build (read only), a base
// port with `free_ports` free ports after it, short limits.
Settings test_settings(int free_ports = 4);

// The real dispatcher over the contract's table and the Python host rows,
// with a PythonManager whose events are recorded.
struct Host {
  explicit Host(Settings settings = test_settings());
  ~Host();
  CommandResult call(const std::string& name, Json args = Json::object());

  std::shared_ptr<Events> events = std::make_shared<Events>();
  std::shared_ptr<PythonManager> manager;

 private:
  SharedRegistry shared_;
  SerialExecutor cmd_{"cmd"};
  TaskPool pool_{"worker"};
  std::unique_ptr<Dispatcher> dispatcher_;
};

// A work directory whose user root holds the real environment, unpacked
// once per test run from the built python_env.zip, with the test extension
// "probe" installed.
fs::path ready_work_dir();
// Another work directory sharing that environment (through a link).
fs::path second_work_dir();

// A local server script started with /usr/bin/python3; prints "PORT <n>".
class Server {
 public:
  explicit Server(std::vector<std::string> args);
  ~Server();
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<platform::Process> child_;
  std::uint16_t port_ = 0;
};

}  // namespace fennlow::python::testing
