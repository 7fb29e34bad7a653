// PythonManager: the one gateway process of the host, started on demand,
// watched, released when idle and restarted on request.
//
//   start_gateway   touch activity; under the process lock: reuse a live
//                   gateway of the current user root, else write
//                   gateway.json, pick the first free port from the base
//                   port, start the interpreter in its own process group
//                   with a fresh access token in its environment, and probe
//                   the port until it answers (or the child exits, or the
//                   start limit passes).
//   monitor         every tick: an exited child is dropped ("closed" /
//                   "process_exit"); a gateway idle past the limit is asked
//                   for /task_status and released ("closed" / "idle") when it
//                   has no active task or does not answer.
//   stderr reader   one thread per child, sharing the record: progress
//                   records become "python-event", other lines are echoed as
//                   "Python Error: …" and kept (last 50) for start failures.
//
// Every start gets a generation number; the monitor releases only the
// generation it asked about, so a restart in between is never killed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json_fwd.hpp>

#include "lib/result.hpp"
#include "python/extension/layout.hpp"
#include "python/extension/provisioning.hpp"
#include "python/settings.hpp"

namespace fennlow::platform {
class Process;
}

namespace fennlow::python {

using EventSink = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

inline constexpr const char* kEventPrefix = "__PY_EVENT__:";
inline constexpr std::size_t kTailLines = 50;

// A started gateway. Shared by the manager and the process's stderr reader,
// so the pipe stays open as long as the reader reads it.
struct GatewayProcess {
  std::unique_ptr<platform::Process> child;
  std::uint16_t port = 0;
  std::string token;
  std::uint64_t generation = 0;
  fs::path user_root;

  std::string tail_text();
  void add_tail_line(std::string line);
  // Waits until the reader has seen the end of standard error.
  bool wait_drained(std::chrono::milliseconds limit);
  void mark_drained();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> tail_;
  bool drained_ = false;
};

struct GatewayAuth {
  std::uint16_t port = 0;
  std::string token;
};

class PythonManager : public std::enable_shared_from_this<PythonManager> {
 public:
  static std::shared_ptr<PythonManager> create(Settings settings, EventSink sink);
  ~PythonManager();
  PythonManager(const PythonManager&) = delete;
  PythonManager& operator=(const PythonManager&) = delete;

  const Settings& settings() const { return settings_; }
  Provisioner& provisioner() { return *provisioner_; }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) const;

  // The origins of the host's front end, known once its server listens.
  void set_page_origins(std::vector<std::string> origins);

  void touch_activity();
  Result<std::uint16_t> start_gateway();
  // The running gateway's port and access token (starting it if needed).
  Result<GatewayAuth> gateway_auth();
  void stop_gateway();
  Result<std::uint16_t> restart_gateway();

  // The monitor thread ("python-monitor"): one tick at once, then one per
  // `monitor_tick`.
  void start_monitor();
  void stop_monitor();
  // One monitor tick on the calling thread.
  void monitor_tick();

  // The record of the running gateway, if any (tests, benchmarks).
  std::shared_ptr<GatewayProcess> current();

 private:
  PythonManager(Settings settings, EventSink sink);
  Result<std::shared_ptr<GatewayProcess>> ensure_running();
  Result<std::shared_ptr<GatewayProcess>> launch(const Layout& layout);
  static void end_process(GatewayProcess& gp);

  Settings settings_;
  EventSink sink_;
  std::shared_ptr<Provisioner> provisioner_;

  std::mutex origins_mu_;
  std::vector<std::string> page_origins_;

  // Held for a whole start, so concurrent callers queue and then find the
  // gateway running.
  std::mutex process_mu_;
  std::shared_ptr<GatewayProcess> process_;
  std::uint64_t generation_ = 0;

  std::mutex activity_mu_;
  Clock::time_point last_activity_;

  std::mutex monitor_mu_;
  std::condition_variable monitor_cv_;
  bool monitor_stop_ = false;
  std::thread monitor_;
};

}  // namespace fennlow::python
