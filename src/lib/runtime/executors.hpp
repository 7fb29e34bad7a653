// The host's threads, in one place:
//
//   main           GTK main loop (desktop window, src/shell) or the --serve wait loop
//   ipc-io         loopback HTTP/WebSocket server (src/ipc)
//   cmd            SerialExecutor: sync commands, one at a time, in arrival order
//   worker-N       TaskPool: async commands; grows on demand so a command
//                  blocked for minutes (FFmpeg) never delays another; idle
//                  threads exit after 30 s
//   idle-monitor   IdleManager loop, 10 s tick (src/media_backends/idle)
//   load-watchdog  the 15 s ready check of the desktop window (src/shell)
//   oneTBB pool    data-parallel stages of background removal (src/media_backends/rmbg)
//   gif-writer     one per open animation session: queued frames -> FFmpeg
//                  (src/media_backends/gif); joined at finish or abort
//   gif-reaper     aborts animation sessions idle for 120 s (one, with GifSessions)
//   ffmpeg-drain   one per animation FFmpeg child: its standard error into a
//                  bounded tail; ffmpeg-progress beside it reads -progress lines
//   short-lived    process reapers and the file-manager hand-off (src/platform)
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fennlow {

// Runs jobs one after another on a single named thread.
class SerialExecutor {
 public:
  explicit SerialExecutor(std::string name);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void post(std::function<void()> job);
  bool on_this_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void loop();
  std::string name_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false;
  std::thread thread_;
};

// An elastic pool: a job never waits for a busy thread. Idle threads are
// reused and retire after `idle_timeout_s`.
class TaskPool {
 public:
  explicit TaskPool(std::string name_prefix, std::size_t max_threads = 256, int idle_timeout_s = 30);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  void post(std::function<void()> job);
  std::size_t thread_count() const;

 private:
  void worker();
  std::string prefix_;
  std::size_t max_threads_;
  int idle_timeout_s_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable exited_cv_;
  std::deque<std::function<void()>> jobs_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  std::size_t next_id_ = 0;
  bool stop_ = false;
};

}  // namespace fennlow
