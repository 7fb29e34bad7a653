#include "export/commands.hpp"

#include "export/jobs.hpp"
#include "lib/commands/arg_errors.hpp"

namespace fennlow::exporter {

namespace {
constexpr const char* kNotRegistered = "ExportJobs is not registered";
}

CommandResult export_timeline(CallContext& ctx) {
  auto jobs = ctx.shared.get<ExportJobs>();
  if (!jobs) return CommandResult::error(kNotRegistered);
  auto doc = parse_document(ctx.args.json("project"));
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

const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  static const std::vector<CommandSpec> rows = {
      {"export_timeline", {{"project", Object}, {"options", Object}, {"jobId", Text}}, CommandKind::Async,
       export_timeline},
      {"cancel_export_job", {{"id", Text}}, CommandKind::Async, cancel_export_job},
  };
  return rows;
}

}  // namespace fennlow::exporter
