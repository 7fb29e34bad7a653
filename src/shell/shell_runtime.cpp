/*
 * Holds the process-wide shell state: the current ShellRuntime pointer, a mutex-guarded list of
 * files waiting to be opened, and the headless restart callback. add_open_requests appends to the
 * list, and take_open_requests drains it in one step.
 */
#include "shell/shell_runtime.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace fennlow::shell {

namespace {
std::atomic<ShellRuntime*> g_runtime{nullptr};
}

ShellRuntime* current_runtime() { return g_runtime.load(); }
void set_current_runtime(ShellRuntime* runtime) { g_runtime.store(runtime); }

namespace {
std::function<void()> g_headless_restart;
std::mutex g_open_mu;
std::vector<std::string> g_open_requests;
}  // namespace

void add_open_requests(std::vector<std::string> files) {
  std::lock_guard lock(g_open_mu);
  for (auto& f : files) g_open_requests.push_back(std::move(f));
}

std::vector<std::string> take_open_requests() {
  std::lock_guard lock(g_open_mu);
  // The exchange empties the list under the lock, so each queued file is handed out once.
  return std::exchange(g_open_requests, {});
}

void set_headless_restart(std::function<void()> restart) { g_headless_restart = std::move(restart); }
const std::function<void()>& headless_restart() { return g_headless_restart; }

}  // namespace fennlow::shell
