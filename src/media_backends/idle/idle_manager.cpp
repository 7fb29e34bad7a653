/*
 * Keeps a list of releasable resources and, on a background thread, asks each one at a fixed
 * period to release itself if it has been idle past the threshold. start launches the thread only
 * once; stop sets the flag, wakes the loop and joins it; the destructor calls stop.
 */
#include "media_backends/idle/idle_manager.hpp"

#include <cstdio>
#include <string>

#include "lib/log/log.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/memory.hpp"
#include "platform/thread_name.hpp"

namespace fennlow::manager {

namespace {

constexpr log::Logger kLog{"IdleManager"};

}  // namespace

std::string short_duration(Duration d) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(d).count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

void log_release_begin(const std::string& name, Duration threshold) {
  kLog.info("资源 [" + name + "] 已闲置超过 " + short_duration(threshold) + "，正在自动卸载以释放资源...", "❄️ ");
}

void log_release_done(const std::string& name) {
  kLog.info("[" + name + "] 已完全释放。", "✅");
}

IdleManager::IdleManager(Duration poll_interval, Duration idle_threshold)
    : poll_interval_(poll_interval), idle_threshold_(idle_threshold) {}

IdleManager::~IdleManager() { stop(); }

void IdleManager::add(std::shared_ptr<Releasable> resource) {
  std::lock_guard lock(resources_mu_);
  resources_.push_back(std::move(resource));
}

// The list lock is held through every try_release, so add waits while a round is running.
int IdleManager::tick() {
  std::lock_guard lock(resources_mu_);
  int released = 0;
  for (const auto& r : resources_) {
    if (r->try_release(idle_threshold_)) ++released;
  }
  // What the unloaded resources freed would otherwise stay with the C
  // library for the life of the process.
  if (released) platform::release_free_memory();
  return released;
}

void IdleManager::start() {
  std::lock_guard lock(run_mu_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { loop(); });
}

void IdleManager::stop() {
  {
    std::lock_guard lock(run_mu_);
    stopping_ = true;
  }
  run_cv_.notify_all();
  // Joining from the loop's own thread would deadlock, so in that case stop only sets the flag.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void IdleManager::loop() {
  platform::set_thread_name("idle-monitor");
  kLog.info("自动释放监控任务已启动 (轮询周期: " + short_duration(poll_interval_) + ", 闲置阈值: " +
                short_duration(idle_threshold_) + ")", "🚀");
  // Deadlines advance from the start time, so a slow tick shortens the next wait instead of
  // letting the schedule drift.
  auto next = SteadyClock::now();
  for (;;) {
    tick();
    next += poll_interval_;
    std::unique_lock lock(run_mu_);
    if (run_cv_.wait_until(lock, next, [this] { return stopping_; })) return;
  }
}

}  // namespace fennlow::manager
