/*
 * Handlers for the export commands and their table rows. Each handler looks up ExportJobs in the
 * shared registry and fails with kNotRegistered when it is absent. It then checks its arguments
 * and hands the work on. export_timeline parses the project and options before starting, so
 * malformed input fails without creating a job. open_exported_file opens a path only when
 * ExportJobs reports that it wrote it.
 */
#include "export/commands.hpp"

#include "export/jobs.hpp"
#include "lib/commands/arg_errors.hpp"
#include "platform/desktop.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::exporter {

namespace {
constexpr const char* kNotRegistered = "ExportJobs is not registered";
}

CommandResult export_timeline(CallContext& ctx) {
  auto jobs = ctx.shared.get<ExportJobs>();
  if (!jobs) return CommandResult::error(kNotRegistered);
  auto doc = parse_document(ctx.args.json("project"));
  // The error names the argument and the command, together with the parser's reason.
  if (!doc) return CommandResult::error(invalid_args_text("project", ctx.command, doc.error()));
  auto options = parse_options(ctx.args.json("options"));
  if (!options) return CommandResult::error(invalid_args_text("options", ctx.command, options.error()));
  auto out = jobs->run(ctx.args.text("jobId"), *doc, *options);
  if (!out) return CommandResult::error(out.error());
  return CommandResult::ok(out->to_json());
}

CommandResult cancel_export_job(CallContext& ctx) {
  auto jobs = ctx.shared.get<ExportJobs>();
  if (!jobs) return CommandResult::error(kNotRegistered);
  return CommandResult::ok(jobs->cancel(ctx.args.text("id")));
}

CommandResult open_exported_file(CallContext& ctx) {
  auto jobs = ctx.shared.get<ExportJobs>();
  if (!jobs) return CommandResult::error(kNotRegistered);
  const std::string path = ctx.args.text("path");
  // This check runs before the desktop call, so a path that no export wrote never reaches the
  // default handler.
  if (!jobs->wrote(path)) return CommandResult::error("只能打开本次导出的文件: " + path);
  if (auto opened = platform::open_with_default_handler(path); !opened) {
    return CommandResult::error("无法打开 " + path + ": " + opened.error());
  }
  return CommandResult::ok();
}

const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  static const std::vector<CommandSpec> rows = {
      {"export_timeline", {{"project", Object}, {"options", Object}, {"jobId", Text}}, CommandKind::Async,
       export_timeline},
      {"cancel_export_job", {{"id", Text}}, CommandKind::Async, cancel_export_job},
      {"open_exported_file", {{"path", Path}}, CommandKind::Sync, open_exported_file},
  };
  return rows;
}

}  // namespace fennlow::exporter
