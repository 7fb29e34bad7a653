// The running timeline export (one at a time) and its progress events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "export/export_job.hpp"

namespace fennlow::exporter {

using EmitFn = std::function<void(const std::string& event, const Json& payload)>;

class ExportJobs {
 public:
  explicit ExportJobs(EmitFn emit, std::chrono::milliseconds gap = std::chrono::milliseconds(250))
      : emit_(std::move(emit)), gap_(gap) {}

  // Runs an export under `id`; refused while another runs.
  Result<ExportOutcome> run(const std::string& id, const Document& doc, const ExportOptions& options);
  // Whether `id` was running (it stops within a frame; its children are
  // killed at once).
  bool cancel(const std::string& id);
  // Whether `path` is a file an export of this run wrote.
  bool wrote(const std::string& path);

 private:
  EmitFn emit_;
  std::chrono::milliseconds gap_;
  std::mutex mu_;
  std::string running_;
  std::shared_ptr<gif::JobControl> control_;
  std::set<std::string> written_;
};

// The "export-progress" payload.
Json progress_json(const std::string& id, const Progress& p, const char* stage);

}  // namespace fennlow::exporter
