/*
 * Records under one mutex whether the GLib default main loop runs and on which thread, and hands
 * closures to it through the default context. run_on_gtk waits on the same condition variable for
 * its own finish flag or for the loop's end, so gtk_thread_stopped releases every waiter at once.
 */
#include "shell/gtk_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

namespace fennlow::shell {

namespace {

std::mutex g_mu;
std::condition_variable g_cv;
bool g_running = false;
std::thread::id g_gtk_thread;

struct Pending {
  bool done = false;
};

gboolean run_posted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void gtk_thread_started() {
  std::lock_guard lock(g_mu);
  g_running = true;
  g_gtk_thread = std::this_thread::get_id();
}

void gtk_thread_stopped() {
  {
    std::lock_guard lock(g_mu);
    g_running = false;
  }
  g_cv.notify_all();
}

bool on_gtk_thread() {
  std::lock_guard lock(g_mu);
  return g_running && g_gtk_thread == std::this_thread::get_id();
}

bool post_to_gtk(std::function<void()> fn) {
  {
    std::lock_guard lock(g_mu);
    if (!g_running) return false;
  }
  // The closure is heap-held until free_posted deletes it, whether or not it ran.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted,
                             new std::function<void()>(std::move(fn)), free_posted);
  return true;
}

bool run_on_gtk(std::function<void(std::function<void()> finish)> start) {
  auto pending = std::make_shared<Pending>();
  // `pending` is shared, so a late `finish` stays valid after run_on_gtk returned false.
  auto finish = [pending] {
    {
      std::lock_guard lock(g_mu);
      pending->done = true;
    }
    g_cv.notify_all();
  };

  if (on_gtk_thread()) {
    start(finish);
    // Blocking on the condition variable here would stall the loop that `start` needs, so the
    // context is iterated until `finish` runs or the loop stops.
    for (;;) {
      {
        std::lock_guard lock(g_mu);
        if (pending->done) return true;
        if (!g_running) return false;
      }
      g_main_context_iteration(nullptr, TRUE);
    }
  }

  if (!post_to_gtk([start = std::move(start), finish] { start(finish); })) return false;
  std::unique_lock lock(g_mu);
  g_cv.wait(lock, [&] { return pending->done || !g_running; });
  return pending->done;
}

}  // namespace fennlow::shell
