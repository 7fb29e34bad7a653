// Managing the user's Python extensions: the list, one manifest, the remote
// catalogue, clone, update, dependency installation and uninstall.
//
// One pip runs at a time per environment, and one git/pip/uninstall at a
// time per extension folder (or clone target); a second request waits for
// the first.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace fennlow::python {

class PythonManager;
using Json = nlohmann::ordered_json;

Result<Json> list_extensions(PythonManager& manager, bool enable_gateway);
Result<Json> read_extension_manifest(const std::string& path);
Result<Json> clone_repository(PythonManager& manager, const std::string& url, const std::string& target_path);
Result<Json> update_extension(PythonManager& manager, const std::string& extension_id);
Result<Json> install_extension_dependencies(PythonManager& manager, const std::string& extension_id);
// Answers {"remaining_packages": ["Name version", ...]}: the packages the
// extension's installation added that stay in the shared environment.
Result<Json> uninstall_extension(const std::string& extension_id);
// {"<plugin id>": ["Name version", ...]}: what each extension's dependency
// installation added to the environment.
Result<Json> extension_packages();

}  // namespace fennlow::python
