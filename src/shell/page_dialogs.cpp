/*
 * Pairs each page-dialog request with its answer through a table of waiting slots keyed by a
 * rising id, all guarded by one mutex and one condition variable. ask_page_dialog registers a
 * slot, emits the request to the pages and blocks. answer_page_dialog, called on another thread,
 * fills the slot and wakes every waiter.
 */
#include "shell/page_dialogs.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "lib/runtime/events.hpp"

namespace fennlow::shell {

using Json = nlohmann::ordered_json;

namespace {

struct Waiting {
  std::optional<Json> answer;
};

std::mutex g_mu;
std::condition_variable g_cv;
std::map<long long, std::shared_ptr<Waiting>> g_waiting;
long long g_next_id = 1;
std::atomic<EventBus*> g_events{nullptr};

}  // namespace

void use_page_dialogs(EventBus* events) { g_events = events; }

bool page_dialogs_in_use() { return g_events.load() != nullptr; }

Result<Json> ask_page_dialog(const std::string& kind, const Json& options, std::chrono::seconds patience) {
  EventBus* events = g_events.load();
  if (!events) return Error{"没有可用的文件对话框"};
  auto waiting = std::make_shared<Waiting>();
  long long id;
  {
    std::lock_guard lock(g_mu);
    id = g_next_id++;
    g_waiting[id] = waiting;
  }
  events->emit_to_pages("page-dialog", Json{{"id", id}, {"kind", kind}, {"options", options}});
  std::unique_lock lock(g_mu);
  // The predicate looks only at this call's own slot, so a wake-up meant for another id does not
  // end this wait.
  const bool answered = g_cv.wait_for(lock, patience, [&] { return waiting->answer.has_value(); });
  // The slot is erased under the lock whether the wait was answered or timed out, so a late answer
  // for this id finds nothing and gets an error.
  g_waiting.erase(id);
  if (!answered) return Error{"文件对话框没有应答"};
  return std::move(*waiting->answer);
}

Result<void> answer_page_dialog(long long id, const Json& value) {
  {
    std::lock_guard lock(g_mu);
    auto it = g_waiting.find(id);
    // A second answer to the same id is refused, because the first has already filled the slot.
    if (it == g_waiting.end() || it->second->answer) return Error{"对话框已关闭"};
    it->second->answer = value;
  }
  g_cv.notify_all();
  // Other pages showing the same dialog close theirs.
  if (EventBus* events = g_events.load()) events->emit_to_pages("page-dialog-done", Json{{"id", id}});
  return {};
}

}  // namespace fennlow::shell
