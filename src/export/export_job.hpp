// One timeline export: the checks before it starts, the source readers, the
// compositor and the encoder, progress and cancellation.
//
// The encoder writes a hidden file beside the target, which is renamed over
// the target only when FFmpeg has finished well; every failure and a
// cancellation remove it. Memory stays one decoded picture per visible clip
// and one frame, however long the timeline is.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "export/document.hpp"
#include "export/options.hpp"
#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"
#include "media_backends/gif/job_control.hpp"

namespace fennlow::exporter {

inline constexpr const char* kProgressEvent = "export-progress";

struct Progress {
  std::int64_t frames_done = 0;
  std::int64_t frames_total = 0;
  double fps = 0;          // frames per second so far
  double eta_seconds = -1;  // unknown: -1
};

struct ExportOutcome {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t frames = 0;
  double duration = 0;
  std::set<std::string> crossfaded;  // saved transitions drawn as crossfades
  Json to_json() const;
};

// The sources the export cannot read, one line each ("<path>: <reason>").
std::vector<std::string> unreadable_sources(const Document& doc, double start, double end);

// Runs the export to the end. `report` is called after frames (the caller
// throttles); `control` cancels.
Result<ExportOutcome> run_export(const Document& doc, const ExportOptions& options,
                                 const std::shared_ptr<gif::JobControl>& control,
                                 const std::function<void(const Progress&)>& report);

}  // namespace fennlow::exporter
