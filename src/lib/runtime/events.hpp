// Named events between host and pages. The host emits "python-status" and
// "python-event" to every connected page; pages emit "frontend-ready".
// Transports subscribe as sinks; host code subscribes to page events.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace fennlow {

class EventBus {
 public:
  using Callback = std::function<void(const std::string& event, const nlohmann::ordered_json& payload)>;

  // Host -> pages.
  void emit_to_pages(const std::string& event, const nlohmann::ordered_json& payload);
  int add_page_sink(Callback sink);
  void remove_page_sink(int id);

  // Pages -> host.
  void emit_from_page(const std::string& event, const nlohmann::ordered_json& payload);
  void listen(const std::string& event, std::function<void(const nlohmann::ordered_json&)> cb);

 private:
  std::mutex mu_;
  int next_id_ = 1;
  std::vector<std::pair<int, Callback>> sinks_;
  std::vector<std::pair<std::string, std::function<void(const nlohmann::ordered_json&)>>> listeners_;
};

}  // namespace fennlow
