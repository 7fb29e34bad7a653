/*
 * Runs at most one export at a time under a caller-given id and turns its progress into throttled
 * "export-progress" events. run holds the mutex only to claim or release the running slot, so
 * cancel and wrote can be called from other threads while frames are encoded. cancel reaches the
 * export through the shared job control, and wrote answers from the paths of finished exports.
 */
#include "export/jobs.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace fennlow::exporter {

Json progress_json(const std::string& id, const Progress& p, const char* stage) {
  // Percent keeps one decimal: 1 of 3 frames gives round(333.3) / 10 = 33.3.
  const double percent =
      p.frames_total > 0 ? std::round(1000.0 * static_cast<double>(p.frames_done) / p.frames_total) / 10 : 0;
  Json eta = nullptr;
  if (p.eta_seconds >= 0) eta = std::round(p.eta_seconds * 10) / 10;
  return Json{{"id", id},
              {"stage", stage},
              {"percent", percent},
              {"frames", p.frames_done},
              {"total", p.frames_total},
              {"fps", std::round(p.fps * 10) / 10},
              {"eta", eta}};
}

Result<ExportOutcome> ExportJobs::run(const std::string& id, const Document& doc, const ExportOptions& options) {
  auto control = std::make_shared<gif::JobControl>();
  {
    std::lock_guard lock(mu_);
    if (!running_.empty()) return Error{"已有一个导出正在进行，请等它完成或取消后再试。"};
    running_ = id;
    control_ = control;
  }
  // Clears the running slot on every return: success, failure or cancel.
  struct Done {
    ExportJobs& jobs;
    ~Done() {
      std::lock_guard lock(jobs.mu_);
      jobs.running_.clear();
      jobs.control_.reset();
    }
  } done{*this};

  // Starting one gap in the past lets the first frame's report go out at once.
  auto last = std::chrono::steady_clock::now() - gap_;
  Progress latest;
  auto report = [&](const Progress& p) {
    latest = p;
    const auto now = std::chrono::steady_clock::now();
    // Reports closer together than the gap are dropped, except the last frame's.
    if (now - last < gap_ && p.frames_done < p.frames_total) return;
    last = now;
    if (emit_) emit_(kProgressEvent, progress_json(id, p, "frames"));
  };
  if (emit_) emit_(kProgressEvent, progress_json(id, Progress{}, "start"));
  auto out = run_export(doc, options, control, report);
  if (out) {
    std::lock_guard lock(mu_);
    written_.insert(out->path);
  }
  if (emit_) {
    // The end keeps the last rate; a finished export has done every frame.
    Progress p = latest;
    if (out) p.frames_done = p.frames_total = out->frames;
    // A success reports an ETA of 0; a failure or cancel keeps the last counts with an unknown
    // ETA.
    p.eta_seconds = out ? 0 : -1;
    emit_(kProgressEvent, progress_json(id, p, out ? "done" : control->cancelled() ? "cancelled" : "failed"));
  }
  return out;
}

bool ExportJobs::cancel(const std::string& id) {
  std::lock_guard lock(mu_);
  // Only the running id cancels; any other id returns false.
  if (running_ != id || !control_) return false;
  control_->cancel();
  return true;
}

}  // namespace fennlow::exporter

namespace fennlow::exporter {

bool ExportJobs::wrote(const std::string& path) {
  std::lock_guard lock(mu_);
  return written_.count(path) > 0;
}

}  // namespace fennlow::exporter
