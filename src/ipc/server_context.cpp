/*
 * Tracks the io thread's open sessions and event subscribers as weak pointers, so each session's
 * lifetime stays with its own handlers, and prunes expired entries whenever one is added or
 * counted. make_room decides admission for each accepted socket, and publish fans one shared event
 * string out to the subscribers. The mutex guards only the live flag that posts from other threads
 * check.
 */
#include "ipc/server_context.hpp"

namespace fennlow::ipc {

namespace {
void prune(std::list<std::weak_ptr<Session>>& list) {
  list.remove_if([](const std::weak_ptr<Session>& w) { return w.expired(); });
}
}  // namespace

void ServerContext::track(const std::shared_ptr<Session>& s) {
  prune(sessions_);
  sessions_.push_back(s);
}

void ServerContext::subscribe(const std::shared_ptr<Session>& s) {
  prune(subscribers_);
  subscribers_.push_back(s);
}

void ServerContext::publish(const std::shared_ptr<const std::string>& message) {
  for (auto it = subscribers_.begin(); it != subscribers_.end();) {
    if (auto s = it->lock()) {
      s->deliver_event(message);
      ++it;
    } else {
      it = subscribers_.erase(it);
    }
  }
}

std::size_t ServerContext::live_sessions() {
  prune(sessions_);
  return sessions_.size();
}

bool ServerContext::make_room() {
  prune(sessions_);
  std::size_t total = 0, unauthenticated = 0;
  for (auto& w : sessions_) {
    auto s = w.lock();
    if (!s || s->evicted) continue;
    ++total;
    if (!s->authenticated) ++unauthenticated;
  }
  // The list is in arrival order: the oldest go first.
  auto next = sessions_.begin();
  // Example with limits 128 and 64: 64 live unauthenticated sessions force one pass that closes
  // the oldest of them, leaving 63, so room is granted; evicted sessions are not counted even
  // while still alive.
  while (total >= limits.max_connections || unauthenticated >= limits.max_unauthenticated) {
    while (next != sessions_.end()) {
      auto s = (next++)->lock();
      if (!s || s->evicted || s->authenticated) continue;
      s->evicted = true;
      s->close();
      --total;
      --unauthenticated;
      break;
    }
    if (next == sessions_.end() && (total >= limits.max_connections || unauthenticated >= limits.max_unauthenticated)) {
      return false;
    }
  }
  return true;
}

void ServerContext::close_all() {
  for (auto& w : sessions_) {
    if (auto s = w.lock()) s->close();
  }
  sessions_.clear();
  subscribers_.clear();
}

bool ServerContext::post_from_any_thread(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(live_mu_);
  // Checking and posting under one lock means that once mark_stopped returns, no later job can
  // reach the io_context.
  if (!live_) return false;
  boost::asio::post(ioc, std::move(job));
  return true;
}

void ServerContext::mark_stopped() {
  std::lock_guard<std::mutex> lock(live_mu_);
  live_ = false;
}

}  // namespace fennlow::ipc
