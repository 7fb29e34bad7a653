// Timeline export commands; they reach the running export (ExportJobs)
// through the shared registry.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::exporter {

// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();

// project: the document, options: the panel's choices, jobId: text ->
// {path, size, frames, duration, crossfaded}; "export-progress" events
// under jobId while it runs.
CommandResult export_timeline(CallContext& ctx);
// id: a jobId -> boolean: whether an export was cancelled.
CommandResult cancel_export_job(CallContext& ctx);
// path: a file an export wrote -> null; opened with the desktop's default
// player (only files this program exported, never another path).
CommandResult open_exported_file(CallContext& ctx);

}  // namespace fennlow::exporter
