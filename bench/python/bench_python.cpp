// Python extension host figures, each beside its baseline:
//   1. first-run provisioning (libarchive, in-process) vs `unzip` of the same archive
//   2. gateway spawn to ready (start_gateway with the real gateway)
//   3. fetch_python_gateway -> /task_status through the dispatcher vs a direct HTTP call
//   4. progress() in a node to the page's python-event
//
//   bench_python [runs]   (default 5; the round trips run 40x that)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "lib/cache/cache.hpp"
#include "platform/process.hpp"
#include "python/extension/provisioning.hpp"
#include "python/manager/gateway_http.hpp"
#include "python/manager/python_manager.hpp"
#include "support/command_harness.hpp"

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::python;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

// Sorts a copy and returns the element at index size/2, which is the upper middle for even counts:
// {3,1,2,4} sorts to {1,2,3,4} and gives 3. It returns 0 on an empty list, so a report with no
// event records still prints.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Wall time of one call of f on the steady clock, in milliseconds. A failure inside f is only
// printed, so a failed call is still timed and counted.
template <class F>
double time_ms(F&& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return Ms(std::chrono::steady_clock::now() - t0).count();
}

// Each progress() message is the wall clock in nanoseconds since the epoch. The event callback
// subtracts it from its own system_clock reading of the same epoch to get the latency.
const char* kNode = R"(import time

class Bench:
    @classmethod
    def INPUT_TYPES(cls):
        return {}

    def run(self, progress, count=100):
        for i in range(count):
            progress(str(time.time_ns()), i)
            time.sleep(0.005)
        return count
)";

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const fs::path stage = FENNLOW_STAGE_DIR;
  const fs::path zip = stage / "resources/python/python_env.zip";
  const fs::path base = fs::temp_directory_path() / ("fennlow-bench-python-" + std::to_string(platform::current_process_id()));
  fs::create_directories(base);

  // 1. Provisioning.
  std::vector<double> ours, unzip;
  // Both targets are cleared each round so every unpack and unzip starts from an empty folder, and
  // a fresh Provisioner is used each time.
  for (int i = 0; i < runs; ++i) {
    fs::remove_all(base / "a");
    fs::remove_all(base / "b");
    Provisioner p(stage);
    ours.push_back(time_ms([&] {
      auto r = p.unpack(base / "a" / "python_env");
      if (!r) std::fprintf(stderr, "unpack failed: %s\n", r.error().c_str());
    }));
    fs::create_directories(base / "b");
    unzip.push_back(time_ms([&] {
      (void)platform::run_capture({"unzip", "-q", zip.string(), "-d", (base / "b").string()});
    }));
  }
  // The ratio is ours over unzip by medians: 600 ms against 400 ms prints 1.50x, the limit of the
  // target.
  std::printf("provisioning (%.1f MB archive)  ours %.0f ms   unzip %.0f ms   ratio %.2fx (target <= 1.5x)\n",
              fs::file_size(zip) / 1e6, median(ours), median(unzip), median(ours) / median(unzip));

  // The work dir for the gateway figures: the environment unpacked above.
  fs::path work = base / "work";
  fs::create_directories(work / "python" / "fennlow_nodes" / "bench");
  // The gateway figures reuse the last round's unpack by moving it from folder a. This needs at
  // least one provisioning round to have run.
  fs::rename(base / "a" / "python_env", work / "python" / "python_env");
  // The node sits in a folder named bench, the plugin_id that the execute call below names.
  std::ofstream(work / "python" / "fennlow_nodes" / "bench" / "main.py") << kNode;
  set_work_dir(work.string());

  std::mutex mu;
  std::vector<double> event_latency;
  Settings settings;
  settings.resource_dir = stage;
  settings.base_port = 23800;
  // Records the latency of each python-event. The list is guarded by mu because the main thread
  // reads it after the wait below.
  auto manager = PythonManager::create(settings, [&](const std::string& event, const nlohmann::ordered_json& p) {
    if (event != "python-event") return;
    auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::lock_guard lock(mu);
    // Latency is (now - stamp) / 1e6 ms: a stamp of 1,000,000,000,000 ns read at 1,000,003,000,000
    // ns gives 3 ms.
    event_latency.push_back((now - std::stoll(p["data"]["message"].get<std::string>())) / 1e6);
  });

  // 2. Spawn to ready.
  std::vector<double> spawn;
  for (int i = 0; i < runs; ++i) {
    // Stopping first makes every timed start a full spawn rather than a return from a gateway that
    // is already running.
    manager->stop_gateway();
    spawn.push_back(time_ms([&] {
      auto r = manager->start_gateway();
      if (!r) std::fprintf(stderr, "start failed: %s\n", r.error().c_str());
    }));
  }
  std::printf("gateway spawn to ready           median %.0f ms   min %.0f ms (target median < 1500 ms)\n",
              median(spawn), *std::min_element(spawn.begin(), spawn.end()));

  // 3. Relay vs direct.
  test_support::CommandHarness harness;
  // Shares the manager so the harness's fetch_python_gateway command reaches this same gateway.
  harness.shared().put(manager);
  auto auth = manager->gateway_auth();
  std::vector<double> relay, direct;
  // Relay and direct alternate within each iteration, so a change in load hits both alike.
  for (int i = 0; i < runs * 40; ++i) {
    relay.push_back(time_ms([&] {
      harness.call("fetch_python_gateway", {{"method", "GET"}, {"path", "task_status"}});
    }));
    direct.push_back(time_ms([&] {
      // Calls the gateway's port with its token directly, skipping the dispatcher, as the
      // baseline.
      gateway_request({auth->port, false, "/task_status", {}, auth->token, std::nullopt});
    }));
  }
  std::printf("relay /task_status               relay %.2f ms   direct %.2f ms   overhead %.2f ms (target < 5 ms)\n",
              median(relay), median(direct), median(relay) - median(direct));

  // 4. progress() to python-event.
  harness.call("fetch_python_gateway",
               {{"method", "POST"}, {"path", "execute"}, {"data", {{"plugin_id", "bench"}, {"inputs", {{"count", 100}}}}}});
  // After 200 ms, whatever events have arrived are reported, and the printed count shows how many.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  {
    std::lock_guard lock(mu);
    std::printf("progress() to python-event       median %.2f ms   max %.2f ms over %zu records (target < 50 ms)\n",
                median(event_latency), event_latency.empty() ? 0 : *std::max_element(event_latency.begin(), event_latency.end()),
                event_latency.size());
  }
  manager->stop_gateway();
  fs::remove_all(base);
  return 0;
}
