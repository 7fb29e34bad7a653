/*
 * SerialExecutor runs posted jobs in order on one thread it owns; TaskPool starts detached worker
 * threads on demand, up to max_threads, which retire after idling for idle_timeout_s. Both take
 * jobs from a deque guarded by a mutex and wake threads through condition variables, and both
 * destructors block until their threads are gone.
 */
#include "lib/runtime/executors.hpp"

#include <chrono>

#include "platform/thread_name.hpp"

namespace fennlow {

SerialExecutor::SerialExecutor(std::string name)
    : name_(std::move(name)), thread_([this] { loop(); }) {}

SerialExecutor::~SerialExecutor() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SerialExecutor::post(std::function<void()> job) {
  {
    std::lock_guard lk(mu_);
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void SerialExecutor::loop() {
  platform::set_thread_name(name_);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lk(mu_);
      cv_.wait(lk, [&] { return stop_ || !jobs_.empty(); });
      // Returns only when the queue is empty, so jobs still queued at destruction run before the
      // thread exits.
      if (jobs_.empty()) return;  // stopping and drained
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

TaskPool::TaskPool(std::string name_prefix, std::size_t max_threads, int idle_timeout_s)
    : prefix_(std::move(name_prefix)), max_threads_(max_threads), idle_timeout_s_(idle_timeout_s) {}

TaskPool::~TaskPool() {
  std::unique_lock lk(mu_);
  stop_ = true;
  cv_.notify_all();
  // Workers break out on stop only once the queue is empty, so this waits for the queued and
  // running jobs to finish.
  exited_cv_.wait(lk, [&] { return threads_ == 0; });
}

void TaskPool::post(std::function<void()> job) {
  std::lock_guard lk(mu_);
  jobs_.push_back(std::move(job));
  // Start a thread whenever no idle one can take the job.
  if (idle_ < jobs_.size() && threads_ < max_threads_) {
    ++threads_;
    std::thread([this, id = next_id_++] {
      platform::set_thread_name(prefix_ + "-" + std::to_string(id));
      worker();
    }).detach();
  } else {
    cv_.notify_one();
  }
}

std::size_t TaskPool::thread_count() const {
  std::lock_guard lk(mu_);
  return threads_;
}

void TaskPool::worker() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (jobs_.empty()) {
      if (stop_) break;
      ++idle_;
      bool got = cv_.wait_for(lk, std::chrono::seconds(idle_timeout_s_),
                              [&] { return stop_ || !jobs_.empty(); });
      --idle_;
      // wait_for returns false only when the timeout passed with no job and no stop.
      if (!got) break;  // idle for too long: retire
      continue;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lk.unlock();
    // Runs unlocked so other workers and post can proceed meanwhile.
    job();
    lk.lock();
  }
  --threads_;
  exited_cv_.notify_all();
}

}  // namespace fennlow
