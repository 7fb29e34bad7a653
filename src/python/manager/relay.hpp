// fetch_python_gateway: one request relayed from the page to the gateway.
// Only the gateway's four routes may be reached (execute, cancel,
// task_status, plugins with an optional force flag); the request goes to
// 127.0.0.1 at the recorded port with the launch's token and nothing else.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace fennlow::python {

class PythonManager;

// Whether `path` (no leading slash, optional query) names an allowed route.
bool relay_path_allowed(const std::string& path);

Result<nlohmann::ordered_json> relay_to_gateway(PythonManager& manager, const std::string& method,
                                                const std::string& path,
                                                const std::optional<nlohmann::ordered_json>& data);

}  // namespace fennlow::python
