/*
 * Sends throttled progress events: the first report always goes out, and later ones within min_gap
 * of the last sent event are dropped. The timestamp check runs under a mutex so concurrent
 * reporters agree on one winner.
 */
#include "media_backends/gif/progress.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace fennlow::gif {

ProgressReporter::ProgressReporter(EmitFn emit, std::string id, std::chrono::milliseconds min_gap)
    : emit_(std::move(emit)), id_(std::move(id)), min_gap_(min_gap) {}

void ProgressReporter::report(const char* stage, double done, double total) {
  if (!emit_) return;
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard lock(mu_);
    if (any_ && now - last_ < min_gap_) return;
    any_ = true;
    last_ = now;
  }
  // Whole values are sent as JSON integers, so 3.0 goes out as 3 and 2.5 stays 2.5.
  auto number = [](double v) { return v == std::floor(v) ? Json(static_cast<std::int64_t>(v)) : Json(v); };
  Json payload = Json::object();
  payload["id"] = id_;
  payload["stage"] = stage;
  payload["done"] = number(done);
  // A negative total, such as the -1 the session writer passes, becomes null.
  payload["total"] = total < 0 ? Json(nullptr) : number(total);
  emit_(kProgressEvent, payload);
}

}  // namespace fennlow::gif
