/*
 * Provides the helpers shared by the Python host tests: temporary folders deleted when the test
 * program exits, small file and interpreter helpers, an event recorder that tests can block on,
 * per-process port windows, and a harness that routes named commands through the dispatcher to a
 * PythonManager. The manager's event callback feeds the harness's Events, so tests read what the
 * manager emitted through Host::events. ready_work_dir is built once per process, and
 * second_work_dir links to its environment, so calling the second also builds the first. Server
 * starts a child interpreter and learns its port from the first line it prints.
 */
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <future>

#include "python/commands.hpp"
#include "python/extension/provisioning.hpp"
#include "python/manager/gateway_http.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::python::testing {

namespace {
// Every scratch folder goes when the test program ends.
struct ScratchFolders {
  // Guards `made`, since scratch can be called from several test threads at once.
  std::mutex mu;
  std::vector<fs::path> made;
  // Runs during static destruction at program exit; errors are ignored so a folder already removed
  // or still busy cannot throw at that point.
  ~ScratchFolders() {
    std::error_code ignored;
    for (const auto& dir : made) fs::remove_all(dir, ignored);
  }
};
// Built on first use, so the registry exists before any scratch call, including calls made from
// the function-local statics below.
ScratchFolders& scratch_folders() {
  static ScratchFolders folders;
  return folders;
}
}  // namespace

fs::path scratch(const std::string& tag) {
  auto& folders = scratch_folders();
  // mkdtemp replaces the trailing six X characters in place with a unique suffix, which is why a
  // mutable buffer is passed; tag "work" gives a folder named fennlow-py-work- plus that suffix
  // under the system temp directory.
  std::string tmpl = (fs::temp_directory_path() / ("fennlow-py-" + tag + "-XXXXXX")).string();
  char* made = ::mkdtemp(tmpl.data());
  if (!made) throw std::runtime_error("mkdtemp failed");
  // The lock covers only the registry push; mkdtemp itself guarantees a distinct folder per call.
  std::lock_guard lock(folders.mu);
  folders.made.emplace_back(made);
  return fs::path(made);
}

void write_text(const fs::path& path, const std::string& text) {
  // Parent folders are created first, so a deep path such as fennlow_nodes/probe/main.py can be
  // written into an empty tree; the stream is a temporary, so the file is closed at the end of the
  // statement.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened yields an empty string rather than an exception.
std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path test_data(const std::string& name) { return fs::path(FENNLOW_PYTHON_TEST_DATA) / name; }

void run_python(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  // A failed launch and a non-zero exit both fail the test, showing the error or both output
  // streams; ASSERT_* returns only from this function, so callers keep running unless they check
  // for fatal failures.
  auto out = platform::run_capture(argv);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->status.code, 0) << out->out << out->err;
}

// notify_all wakes every thread in wait_for so each rechecks its own predicate.
void Events::record(const std::string& event, const Json& payload) {
  std::lock_guard lock(mu_);
  all_.emplace_back(event, payload);
  cv_.notify_all();
}

// Returns copies of the matching payloads in the order they were recorded; an unknown name gives
// an empty vector.
std::vector<Json> Events::of(const std::string& event) {
  std::lock_guard lock(mu_);
  std::vector<Json> out;
  for (const auto& [name, payload] : all_) {
    if (name == event) out.push_back(payload);
  }
  return out;
}

bool Events::wait_for(const std::string& event, const std::function<bool(const Json&)>& pred,
                      std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate rescans all records on every wake-up, so a matching event recorded before the
  // call also satisfies it; the result is false only when the limit passes with no match.
  return cv_.wait_for(lock, limit, [&] {
    for (const auto& [name, payload] : all_) {
      if (name == event && pred(payload)) return true;
    }
    return false;
  });
}

// Drops the records only; waiters are not woken.
void Events::clear() {
  std::lock_guard lock(mu_);
  all_.clear();
}

Settings test_settings(int free_ports) {
  Settings s;
  s.resource_dir = FENNLOW_STAGE_DIR;
  s.monitor_tick = 100ms;
  s.start_limit = 10000ms;
  s.status_timeout = 500ms;
  // A window of free ports away from the usual ones, different per process.
  static std::uint32_t next = 20000 + (platform::current_process_id() % 2000) * 10;
  // Moves on in steps of 7 until `free_ports` consecutive ports are free; the inner loop stops at
  // the first busy one.
  for (;; next += 7) {
    bool all = true;
    for (int i = 0; i < free_ports && all; ++i) all = port_free(static_cast<std::uint16_t>(next + i));
    if (all) break;
  }
  s.base_port = static_cast<std::uint16_t>(next);
  // Skips past the window plus one port, so the next call in this process cannot reuse it: base
  // 23450 with 4 ports leaves `next` at 23455.
  next += free_ports + 1;
  return s;
}

Host::Host(Settings settings) {
  // The callback holds its own reference to Events, so recording stays valid for as long as the
  // manager keeps the callback.
  auto events_ref = events;
  manager = PythonManager::create(std::move(settings), [events_ref](const std::string& e, const Json& p) {
    events_ref->record(e, p);
  });
  // The manager is registered before the dispatcher is built, so the commands it runs can look it
  // up.
  shared_.put(manager);
  dispatcher_ = std::make_unique<Dispatcher>(std::vector{&command_table(), &host_command_rows()}, shared_, cmd_, pool_);
}

// Blocks until the dispatcher invokes the callback; capturing `answer` by reference is fine
// because this frame waits on the future. An unknown command name returns at once with an error
// result.
CommandResult Host::call(const std::string& name, Json args) {
  std::promise<CommandResult> answer;
  auto future = answer.get_future();
  CallInput input;
  input.args = std::move(args);
  if (!dispatcher_->dispatch(name, std::move(input), [&](CommandResult r) { answer.set_value(std::move(r)); })) {
    return CommandResult::error("no command " + name);
  }
  return future.get();
}

// The manager's monitor and gateway are stopped here, before the dispatcher, executors and
// registry members are destroyed.
Host::~Host() { manager->stop_monitor(); manager->stop_gateway(); }

namespace {

// The test extension: "progress" reports a message with value 50 and returns "ok", "hold" waits up
// to 30 s for release.flag in the user root, "child" starts a long sleep and returns its pid,
// "config" returns temp_dir, and any other mode is echoed back.
const char* kProbe = R"(import os, subprocess, time

class Probe:
    NAME = "探针"

    @classmethod
    def INPUT_TYPES(cls):
        return {"required": {"mode": "STRING"}}

    def run(self, mode, progress, user_root, temp_dir=None):
        if mode == "progress":
            progress("半程", 50)
            return "ok"
        if mode == "hold":
            flag = os.path.join(user_root, "release.flag")
            end = time.monotonic() + 30
            while not os.path.exists(flag) and time.monotonic() < end:
                time.sleep(0.02)
            return "released"
        if mode == "child":
            child = subprocess.Popen(["sleep", "300"])
            return child.pid
        if mode == "config":
            return temp_dir
        return mode
)";

// Throws if unpacking the built environment fails, so every test that needs the work directory
// fails with that text.
fs::path make_ready_work_dir() {
  fs::path work = scratch("work");
  fs::path root = work / "python";
  fs::create_directories(root / "fennlow_nodes");
  Provisioner p(FENNLOW_STAGE_DIR);
  auto done = p.unpack(root / "python_env");
  if (!done) throw std::runtime_error("unpacking the built environment failed: " + done.error());
  write_text(root / "fennlow_nodes" / "probe" / "main.py", kProbe);
  return work;
}

}  // namespace

fs::path ready_work_dir() {
  // Built on the first call only; if building throws, the static is not initialised and the next
  // call tries again.
  static fs::path work = make_ready_work_dir();
  return work;
}

fs::path second_work_dir() {
  static fs::path work = [] {
    fs::path w = scratch("work2");
    fs::create_directories(w / "python" / "fennlow_nodes");
    // Only python_env is shared, as a directory link; fennlow_nodes is this directory's own, so it
    // holds no probe extension.
    fs::create_directory_symlink(ready_work_dir() / "python" / "python_env", w / "python" / "python_env");
    return w;
  }();
  return work;
}

Server::Server(std::vector<std::string> args) {
  std::vector<std::string> argv = {"/usr/bin/python3"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.out = platform::Stdio::Pipe;
  // Stdout is piped so the port line can be read; stderr goes to the test's own output.
  options.err = platform::Stdio::Inherit;
  auto started = platform::Process::start(argv, options);
  if (!started) throw std::runtime_error(started.error());
  child_ = std::move(*started);
  // Throwing Stop from the line callback leaves for_each_stdout_line after the first line; later
  // output is left unread. If the child prints nothing, `first` stays empty and the check below
  // throws.
  struct Stop {};
  std::string first;
  try {
    child_->for_each_stdout_line([&](const std::string& line) {
      first = line;
      throw Stop{};
    });
  } catch (const Stop&) {
  }
  // rfind at position 0 is a prefix test; a line "PORT 8123" yields port 8123 from the text after
  // the five-character prefix.
  if (first.rfind("PORT ", 0) != 0) throw std::runtime_error("stand-in server did not start: " + first);
  port_ = static_cast<std::uint16_t>(std::stoi(first.substr(5)));
}

Server::~Server() {
  // The kill is followed by wait so the ended child is reaped.
  child_->kill();
  child_->wait();
}

std::string Server::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace fennlow::python::testing
