// The idle auto-release monitor: every poll interval it asks each registered
// resource, in insertion order, to unload itself if it has been idle for the
// threshold. Resources are added at start-up and never removed.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media_backends/idle/releasable.hpp"

namespace fennlow::manager {

class IdleManager {
 public:
  explicit IdleManager(Duration poll_interval = std::chrono::seconds(10),
                       Duration idle_threshold = std::chrono::seconds(60));
  ~IdleManager();
  IdleManager(const IdleManager&) = delete;
  IdleManager& operator=(const IdleManager&) = delete;

  void add(std::shared_ptr<Releasable> resource);

  // One pass over the resources (the body of a tick). Returns how many were
  // released.
  int tick();

  // Starts the monitor thread ("idle-monitor"): prints its start line, ticks
  // at once and then every poll interval until stop() or destruction.
  void start();
  void stop();

  Duration poll_interval() const { return poll_interval_; }
  Duration idle_threshold() const { return idle_threshold_; }

 private:
  void loop();

  const Duration poll_interval_;
  const Duration idle_threshold_;
  std::mutex resources_mu_;
  std::vector<std::shared_ptr<Releasable>> resources_;

  std::mutex run_mu_;
  std::condition_variable run_cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace fennlow::manager
