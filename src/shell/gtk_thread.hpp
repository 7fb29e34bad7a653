// Hand-over of work to the GTK main thread. Commands run on the command
// thread or on workers; every GTK call they need is marshalled here and the
// caller waits for the answer. When the main loop has stopped (the window
// closed, the program is ending) waiting callers are released with false.
#pragma once

#include <functional>

namespace fennlow::shell {

// Called on the thread that runs the GTK main loop, before it starts and
// after it ends.
void gtk_thread_started();
void gtk_thread_stopped();
bool on_gtk_thread();

// Runs `start` on the GTK thread. `start` receives `finish`, which it calls
// (on the GTK thread, now or from a later signal) when the work is done.
// Blocks until then and returns true, or returns false when the main loop is
// not running or stops first. Called on the GTK thread itself, it iterates the
// main context until `finish` is called.
bool run_on_gtk(std::function<void(std::function<void()> finish)> start);

// Posts `fn` to the GTK thread without waiting. False when the loop is not
// running.
bool post_to_gtk(std::function<void()> fn);

}  // namespace fennlow::shell
