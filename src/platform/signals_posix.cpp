/*
 * Builds one shared set of SIGINT and SIGTERM. Blocking that set per thread with pthread_sigmask
 * lets sigwait collect termination requests synchronously instead of through a handler.
 * request_termination feeds that same wait by sending SIGTERM to this process.
 */
#include "platform/signals.hpp"

#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace fennlow::platform {

namespace {

sigset_t termination_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

void block_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void request_termination() { ::kill(::getpid(), SIGTERM); }

void unblock_termination_signals() {
  const sigset_t set = termination_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int wait_for_termination() {
  const sigset_t set = termination_set();
  int sig = 0;
  sigwait(&set, &sig);
  return sig;
}

}  // namespace fennlow::platform
