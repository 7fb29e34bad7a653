// The "animation-progress" event: {"id", "stage", "done", "total"}, at most
// one every 100 ms per export.
//
// Stages and units:
//   "frames"   frames written to the encoder by a session (total null) or by
//              the transparent export (total: frames expected from the range)
//   "palette"  first pass of a GIF export: seconds of the range read
//   "encode"   the pass that writes the file: seconds of the range for an
//              export, frames for a session (total: frames received)
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "lib/commands/json_fwd.hpp"

namespace fennlow::gif {

inline constexpr const char* kProgressEvent = "animation-progress";

using EmitFn = std::function<void(const std::string& event, const Json& payload)>;

class ProgressReporter {
 public:
  ProgressReporter() = default;  // reports nothing
  ProgressReporter(EmitFn emit, std::string id,
                   std::chrono::milliseconds min_gap = std::chrono::milliseconds(100));

  // Moving takes the destination and id; the throttle starts afresh.
  ProgressReporter(ProgressReporter&& o) noexcept { *this = std::move(o); }
  ProgressReporter& operator=(ProgressReporter&& o) noexcept {
    emit_ = std::move(o.emit_);
    id_ = std::move(o.id_);
    min_gap_ = o.min_gap_;
    any_ = false;
    return *this;
  }

  bool enabled() const { return static_cast<bool>(emit_); }
  // `total` < 0: unknown (null). Dropped when the last event is too recent.
  void report(const char* stage, double done, double total);

 private:
  EmitFn emit_;
  std::string id_;
  std::chrono::milliseconds min_gap_{100};
  std::mutex mu_;
  std::chrono::steady_clock::time_point last_{};
  bool any_ = false;
};

}  // namespace fennlow::gif
