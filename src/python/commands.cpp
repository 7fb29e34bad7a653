/*
 * Thin command handlers for the Python extension host, plus the two tables that map command names
 * to argument specs, sync or async kind and handler. Most handlers fetch PythonManager from the
 * shared registry through with_manager and delegate to its provisioner, its gateway or the
 * extension functions. answer turns a Result<Json> outcome into a command result. The manifest,
 * uninstall and package handlers need no manager. Paths come from python_user_root, so commands
 * that need them fail, or return empty, while no work directory is set.
 */
#include "python/commands.hpp"

#include <system_error>

#include "platform/text.hpp"
#include "python/extension/layout.hpp"
#include "python/loggers.hpp"
#include "python/manager/catalogue.hpp"
#include "python/manager/extensions.hpp"
#include "python/manager/python_manager.hpp"
#include "python/manager/relay.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::python::commands {

namespace {

// Failure text becomes the command error; a success carries the JSON as the value.
CommandResult answer(const Result<Json>& r) {
  if (!r) return CommandResult::error(r.failure());
  return CommandResult::ok(*r);
}

// The start-up registers the manager; a host without it is a programming
// error, reported as such instead of crashing.
template <class F>
CommandResult with_manager(CallContext& ctx, F&& f) {
  // Looked up on each call; the handler runs only with a registered manager.
  auto manager = ctx.shared.get<PythonManager>();
  if (!manager) return CommandResult::error("PythonManager 未注册");
  return f(*manager);
}

}  // namespace

// Without a work directory this answers an empty string rather than an error.
CommandResult get_python_user_root(CallContext&) {
  auto layout = python_user_root();
  return CommandResult::ok(layout ? platform::path_text(layout->root) : std::string());
}

CommandResult get_python_nodes_path(CallContext&) {
  auto layout = python_user_root();
  if (!layout) return CommandResult::error(layout.failure());
  std::error_code ec;
  // Created only when missing; an exists() failure also leads to a creation attempt, and only the
  // creation's error is reported.
  if (!fs::exists(layout->nodes(), ec)) {
    fs::create_directories(layout->nodes(), ec);
    if (ec) return CommandResult::error("无法创建插件目录 " + platform::path_text(layout->nodes()) + ": " + ec.message());
  }
  return CommandResult::ok(platform::path_text(layout->nodes()));
}

CommandResult check_python_env_status(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    auto layout = python_user_root();
    if (!layout) return CommandResult::error(layout.failure());
    // The provisioner's Result<bool> is unwrapped so a failed unpack reaches the page as an error
    // instead of false.
    auto ready = m.provisioner().status(*layout);
    if (!ready) return CommandResult::error(ready.failure());
    return CommandResult::ok(*ready);
  });
}

CommandResult init_extension_env(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    auto layout = python_user_root();
    // A missing work directory is logged and answered as success with no value, not as an error.
    if (!layout) {
      kInitLog.info("工作空间未设置，初始化失败");
      return CommandResult::ok();
    }
    // init returns once the folders exist and any unpack has been started; the unpack itself runs
    // in the background.
    return CommandResult::of(m.provisioner().init(*layout));
  });
}

CommandResult call_python_gateway(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    // The port number is the value the page receives.
    auto port = m.start_gateway();
    if (!port) return CommandResult::error(port.failure());
    return CommandResult::ok(*port);
  });
}

CommandResult restart_python_gateway(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    auto port = m.restart_gateway();
    if (!port) return CommandResult::error(port.failure());
    return CommandResult::ok(*port);
  });
}

CommandResult refresh_python_status(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    // Only records activity with the manager; nothing is returned.
    m.touch_activity();
    return CommandResult::ok();
  });
}

CommandResult fetch_python_gateway(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    std::optional<Json> data;
    // `data` is optional in the row table, so it is read only when the caller sent it; otherwise
    // the relay gets an empty optional.
    if (ctx.args.has("data")) data = ctx.args.json("data");
    return answer(relay_to_gateway(m, ctx.args.text("method"), ctx.args.text("path"), data));
  });
}

CommandResult get_python_gateway_auth(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    auto auth = m.gateway_auth();
    if (!auth) return CommandResult::error(auth.failure());
    // Packs the manager's port and token into one object.
    return CommandResult::ok(Json{{"port", auth->port}, {"token", auth->token}});
  });
}

CommandResult install_python_plugin_dependencies(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    return answer(install_extension_dependencies(m, ctx.args.text("plugin_id")));
  });
}

CommandResult update_python_plugin(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    return answer(update_extension(m, ctx.args.text("plugin_id")));
  });
}

CommandResult fetch_remote_python_extensions(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    const Settings& s = m.settings();
    // Timeout and size limit come from the manager's settings, not from the caller.
    return answer(fetch_catalogue(ctx.args.text("url"), s.catalogue_timeout, s.catalogue_limit));
  });
}

CommandResult git_clone_repository(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    return answer(clone_repository(m, ctx.args.text("url"), ctx.args.text("target_path")));
  });
}

CommandResult get_python_plugins(CallContext& ctx) {
  return with_manager(ctx, [&](PythonManager& m) {
    return answer(list_extensions(m, ctx.args.boolean("enable_gateway")));
  });
}

// Needs no manager: reads the manifest at the given path directly.
CommandResult get_python_plugin_manifest(CallContext& ctx) { return answer(read_extension_manifest(ctx.args.text("path"))); }

CommandResult uninstall_python_plugin(CallContext& ctx) { return answer(uninstall_extension(ctx.args.text("plugin_id"))); }

CommandResult get_python_plugin_packages(CallContext&) { return answer(extension_packages()); }

}  // namespace fennlow::python::commands

namespace fennlow::python {

// Built once on first call and kept for the program's life. Each row gives the command name, its
// named arguments with their type (a third true marks one as optional, as for `data`), sync or
// async dispatch, and the handler. Argument names must match the keys the handlers read from
// ctx.args, e.g. plugin_id.
const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  using namespace commands;
  constexpr CommandKind kSync = CommandKind::Sync;
  constexpr CommandKind kAsync = CommandKind::Async;
  static const std::vector<CommandSpec> rows = {
      {"get_python_user_root", {}, kSync, get_python_user_root},
      {"get_python_nodes_path", {}, kSync, get_python_nodes_path},
      {"check_python_env_status", {}, kSync, check_python_env_status},
      {"init_extension_env", {}, kSync, init_extension_env},
      {"call_python_gateway", {}, kAsync, call_python_gateway},
      {"restart_python_gateway", {}, kAsync, restart_python_gateway},
      {"install_python_plugin_dependencies", {{"plugin_id", Text}}, kAsync, install_python_plugin_dependencies},
      {"update_python_plugin", {{"plugin_id", Text}}, kAsync, update_python_plugin},
      {"fetch_remote_python_extensions", {{"url", Text}}, kAsync, fetch_remote_python_extensions},
      {"git_clone_repository", {{"url", Text}, {"target_path", Path}}, kAsync, git_clone_repository},
      {"get_python_plugins", {{"enable_gateway", Bool}}, kAsync, get_python_plugins},
      {"refresh_python_status", {}, kAsync, refresh_python_status},
      {"fetch_python_gateway", {{"method", Text}, {"path", Text}, {"data", Any, true}}, kAsync, fetch_python_gateway},
      {"get_python_plugin_manifest", {{"path", Path}}, kAsync, get_python_plugin_manifest},
      {"uninstall_python_plugin", {{"plugin_id", Text}}, kAsync, uninstall_python_plugin},
  };
  return rows;
}

// A separate table of the same shape, so these two commands are dispatched apart from
// command_rows.
const std::vector<CommandSpec>& host_command_rows() {
  static const std::vector<CommandSpec> rows = {
      {"get_python_gateway_auth", {}, CommandKind::Async, commands::get_python_gateway_auth},
      // What each extension's dependency installation added (the extension screen shows it).
      {"get_python_plugin_packages", {}, CommandKind::Async, commands::get_python_plugin_packages},
  };
  return rows;
}

}  // namespace fennlow::python
