/*
 * EventBus keeps page sinks and host listeners under one mutex. Both emit functions copy the
 * matching callbacks while locked and call them after unlocking, so a callback may add or remove
 * sinks without deadlocking, and a sink removed during an emit can still receive that event.
 */
#include "lib/runtime/events.hpp"

#include <nlohmann/json.hpp>

namespace fennlow {

void EventBus::emit_to_pages(const std::string& event, const nlohmann::ordered_json& payload) {
  std::vector<Callback> sinks;
  {
    std::lock_guard lk(mu_);
    for (auto& [id, cb] : sinks_) sinks.push_back(cb);
  }
  for (auto& cb : sinks) cb(event, payload);
}

int EventBus::add_page_sink(Callback sink) {
  std::lock_guard lk(mu_);
  // Ids start at 1 and only increase, so a removed id is never handed out again.
  int id = next_id_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void EventBus::remove_page_sink(int id) {
  std::lock_guard lk(mu_);
  // An unknown id removes nothing.
  std::erase_if(sinks_, [id](const auto& p) { return p.first == id; });
}

void EventBus::emit_from_page(const std::string& event, const nlohmann::ordered_json& payload) {
  std::vector<std::function<void(const nlohmann::ordered_json&)>> targets;
  {
    std::lock_guard lk(mu_);
    for (auto& [name, cb] : listeners_)
      if (name == event) targets.push_back(cb);
  }
  for (auto& cb : targets) cb(payload);
}

void EventBus::listen(const std::string& event, std::function<void(const nlohmann::ordered_json&)> cb) {
  std::lock_guard lk(mu_);
  // Listeners cannot be removed, and registering the same event twice calls both callbacks.
  listeners_.emplace_back(event, std::move(cb));
}

}  // namespace fennlow
