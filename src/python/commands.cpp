#include "python/commands.hpp"

#include <system_error>

#include "lib/cache/path_text.hpp"
#include "python/extension/layout.hpp"
#include "python/log.hpp"
#include "python/manager/catalogue.hpp"
#include "python/manager/extensions.hpp"
#include "python/manager/python_manager.hpp"
#include "python/manager/relay.hpp"

namespace fennlow::python::commands {

namespace {

CommandResult answer(const Result<Json>& r) {
  if (!r) return CommandResult::error(r.error());
  return CommandResult::ok(*r);
}

PythonManager& manager_of(CallContext& ctx) { return *ctx.shared.get<PythonManager>(); }

}  // namespace

CommandResult get_python_user_root(CallContext&) {
  auto layout = python_user_root();
  return CommandResult::ok(layout ? path_text_lossy(layout->root) : std::string());
}

CommandResult get_python_nodes_path(CallContext&) {
  auto layout = python_user_root();
  if (!layout) return CommandResult::error(layout.error());
  std::error_code ec;
  if (!fs::exists(layout->nodes(), ec)) {
    fs::create_directories(layout->nodes(), ec);
    if (ec) return CommandResult::error("无法创建插件目录 " + path_text_lossy(layout->nodes()) + ": " + ec.message());
  }
  return CommandResult::ok(path_text_lossy(layout->nodes()));
}

CommandResult check_python_env_status(CallContext& ctx) {
  auto layout = python_user_root();
  if (!layout) return CommandResult::error(layout.error());
  auto ready = manager_of(ctx).provisioner().status(*layout);
  if (!ready) return CommandResult::error(ready.error());
  return CommandResult::ok(*ready);
}

CommandResult init_extension_env(CallContext& ctx) {
  auto layout = python_user_root();
  if (!layout) {
    log_out("--- Python Init: 工作空间未设置，初始化失败 ---\n");
    return CommandResult::ok();
  }
  auto done = manager_of(ctx).provisioner().init(*layout);
  if (!done) return CommandResult::error(done.error());
  return CommandResult::ok();
}

CommandResult call_python_gateway(CallContext& ctx) {
  auto port = manager_of(ctx).start_gateway();
  if (!port) return CommandResult::error(port.error());
  return CommandResult::ok(*port);
}

CommandResult restart_python_gateway(CallContext& ctx) {
  auto port = manager_of(ctx).restart_gateway();
  if (!port) return CommandResult::error(port.error());
  return CommandResult::ok(*port);
}

CommandResult refresh_python_status(CallContext& ctx) {
  manager_of(ctx).touch_activity();
  return CommandResult::ok();
}

CommandResult fetch_python_gateway(CallContext& ctx) {
  std::optional<Json> data;
  if (ctx.args.has(2)) data = ctx.args.json(2);
  return answer(relay_to_gateway(manager_of(ctx), ctx.args.text(0), ctx.args.text(1), data));
}

CommandResult get_python_gateway_auth(CallContext& ctx) {
  auto auth = manager_of(ctx).gateway_auth();
  if (!auth) return CommandResult::error(auth.error());
  return CommandResult::ok(Json{{"port", auth->port}, {"token", auth->token}});
}

CommandResult install_python_plugin_dependencies(CallContext& ctx) {
  return answer(install_plugin_dependencies(manager_of(ctx), ctx.args.text(0)));
}

CommandResult update_python_plugin(CallContext& ctx) {
  return answer(update_plugin(manager_of(ctx), ctx.args.text(0)));
}

CommandResult fetch_remote_python_extensions(CallContext& ctx) {
  const Settings& s = manager_of(ctx).settings();
  return answer(fetch_catalogue(ctx.args.text(0), s.catalogue_timeout, s.catalogue_limit));
}

CommandResult git_clone_repository(CallContext& ctx) {
  return answer(clone_repository(manager_of(ctx), ctx.args.text(0), ctx.args.text(1)));
}

CommandResult get_python_plugins(CallContext& ctx) {
  return answer(list_plugins(manager_of(ctx), ctx.args.boolean(0)));
}

CommandResult get_python_plugin_manifest(CallContext& ctx) { return answer(read_plugin_manifest(ctx.args.text(0))); }

CommandResult uninstall_python_plugin(CallContext& ctx) { return answer(uninstall_plugin(ctx.args.text(0))); }

}  // namespace fennlow::python::commands
