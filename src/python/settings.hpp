// The knobs of the Python extension host. Defaults are the product's values;
// tests and benchmarks shorten the time limits, move the base port, point
// the package indexes at local stand-ins and drive the clock by hand.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fennlow::python {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct Settings {
  // Folder below which resources/python (or python) lies; empty: the
  // executable's folder.
  std::filesystem::path resource_dir;

  // Gateway supervision.
  std::uint16_t base_port = 8000;
  milliseconds monitor_tick{2000};
  milliseconds idle_limit{60000};
  milliseconds start_limit{10000};
  milliseconds probe_interval{50};
  milliseconds status_timeout{2000};
  // How long a failed start waits for the rest of standard error (the
  // traceback) after the exit was seen.
  milliseconds drain_limit{1000};
  // Relayed calls: a status or list request answers within
  // `relay_timeout`; a node call may run as long as its node, but while it
  // waits the gateway is asked for /task_status every `relay_check_every`,
  // and a gateway that leaves that unanswered for `status_timeout` (stopped,
  // hung) ends the call.
  milliseconds relay_timeout{30000};
  milliseconds relay_check_every{5000};
  // Monotonic time; tests replace it to move the idle clock by hand.
  std::function<Clock::time_point()> clock = [] { return Clock::now(); };

  // Remote catalogue.
  milliseconds catalogue_timeout{10000};
  std::size_t catalogue_limit = 16u << 20;

  // Package indexes of the dependency step (environment variables
  // FENNLOW_TORCH_INDEX_URL / FENNLOW_PIP_INDEX_URL override the defaults).
  std::string torch_index = "https://download.pytorch.org/whl/cu128";
  std::string pip_mirror = "https://pypi.tuna.tsinghua.edu.cn/simple";

  // Origins of the host's own front end, allowed to call the gateway
  // directly (written to gateway.json).
  std::vector<std::string> page_origins;

  // The product's values with the environment overrides applied.
  static Settings from_environment();
};

}  // namespace fennlow::python
