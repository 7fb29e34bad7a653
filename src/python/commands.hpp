// The Python extension host's commands. Those that need the gateway receive
// PythonManager from the shared registry.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::python {

// Rows 38-52 of the front-end contract.
const std::vector<CommandSpec>& command_rows();
// Beyond the contract, dispatched as a table of its own like the host.*
// facilities: get_python_gateway_auth, the page's direct access to the
// gateway, and get_python_plugin_packages, what each extension's
// dependency installation added to the environment.
const std::vector<CommandSpec>& host_command_rows();

}  // namespace fennlow::python

namespace fennlow::python::commands {

// Environment (sync).
CommandResult get_python_user_root(CallContext& ctx);     // -> text ("" without a work dir)
CommandResult get_python_nodes_path(CallContext& ctx);    // -> text; creates the folder
CommandResult check_python_env_status(CallContext& ctx);  // -> boolean, or the unpack's failure
CommandResult init_extension_env(CallContext& ctx);       // -> null; unpacks in the background

// Gateway (async).
CommandResult call_python_gateway(CallContext& ctx);      // -> port
CommandResult restart_python_gateway(CallContext& ctx);   // -> port
CommandResult refresh_python_status(CallContext& ctx);    // -> null
CommandResult fetch_python_gateway(CallContext& ctx);     // method, path, data? -> the gateway's JSON
CommandResult get_python_gateway_auth(CallContext& ctx);  // -> {port, token}
CommandResult get_python_plugin_packages(CallContext& ctx);  // -> {plugin id: ["Name version", ...]}

// Extensions (async).
CommandResult install_python_plugin_dependencies(CallContext& ctx);  // plugin_id -> null
CommandResult update_python_plugin(CallContext& ctx);                // plugin_id -> null
CommandResult fetch_remote_python_extensions(CallContext& ctx);      // url -> JSON
CommandResult git_clone_repository(CallContext& ctx);                // url, target_path -> null
CommandResult get_python_plugins(CallContext& ctx);                  // enable_gateway -> list object
CommandResult get_python_plugin_manifest(CallContext& ctx);          // path -> JSON
CommandResult uninstall_python_plugin(CallContext& ctx);             // plugin_id -> {remaining_packages}

}  // namespace fennlow::python::commands
