/*
 * Implements the host.update.* commands. Each one fetches the Updater registered in ctx.shared
 * through with_updater, calls a single method, and returns either its error text or a JSON object.
 * command_rows lists each command with its name and kind: info and cancel run synchronously, while
 * check, download, install and go_back are registered as asynchronous.
 */
#include "update/commands.hpp"

#include "update/updater.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::update {

namespace {

template <class F>
CommandResult with_updater(CallContext& ctx, F&& f) {
  // An error is returned when no Updater is registered, so the body only runs with a live
  // instance. The body must return a CommandResult.
  auto updater = ctx.shared.get<Updater>();
  if (!updater) return CommandResult::error("Updater 未注册");
  return f(*updater);
}

Json release_json(const Release& r) {
  // Copies each release field under a JSON key of the same name.
  return Json{{"version", r.version}, {"date", r.date},  {"notes", r.notes},
              {"size", r.size},       {"url", r.url},    {"minimum_version", r.minimum_version}};
}

Json install_json(const InstallOutcome& o) {
  return Json{{"method", install_method_name(o.method)}, {"installed", o.installed}};
}

// -> {current, installer, previous: version | null}
CommandResult update_info(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    // "previous" is the earlier version when the updater has one, else JSON null.
    auto prev = u.previous();
    return CommandResult::ok(Json{{"current", u.settings().running_version},
                                  {"installer", install_method_name(install_method())},
                                  {"previous", prev ? Json(prev->version) : Json(nullptr)}});
  });
}

// -> {current, available, release: {...} | null}
CommandResult update_check(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    auto outcome = u.check();
    // A failed check passes the updater's error text through unchanged.
    if (!outcome) return CommandResult::error(outcome.error());
    return CommandResult::ok(Json{{"current", u.settings().running_version},
                                  {"available", outcome->release.has_value()},
                                  {"release", outcome->release ? release_json(*outcome->release) : Json(nullptr)}});
  });
}

// -> {path}
CommandResult update_download(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    auto path = u.download();
    if (!path) return CommandResult::error(path.error());
    return CommandResult::ok(Json{{"path", path->string()}});
  });
}

CommandResult update_cancel(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    // Cancel reports success regardless of whether anything was running.
    u.cancel();
    return CommandResult::ok();
  });
}

// -> {method, installed}
CommandResult update_install(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    auto done = u.install();
    if (!done) return CommandResult::error(done.error());
    return CommandResult::ok(install_json(*done));
  });
}

// -> {method, installed}
CommandResult update_go_back(CallContext& ctx) {
  return with_updater(ctx, [](Updater& u) {
    auto done = u.go_back();
    if (!done) return CommandResult::error(done.error());
    return CommandResult::ok(install_json(*done));
  });
}

}  // namespace

const std::vector<CommandSpec>& command_rows() {
  // The static table is built once on the first call, and the same vector is returned by reference
  // afterwards.
  static const std::vector<CommandSpec> rows = {
      {"host.update.info", {}, CommandKind::Sync, update_info},
      {"host.update.check", {}, CommandKind::Async, update_check},
      {"host.update.download", {}, CommandKind::Async, update_download},
      {"host.update.cancel", {}, CommandKind::Sync, update_cancel},
      {"host.update.install", {}, CommandKind::Async, update_install},
      {"host.update.go_back", {}, CommandKind::Async, update_go_back},
  };
  return rows;
}

}  // namespace fennlow::update
