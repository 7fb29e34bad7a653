/*
 * Relays one page request to the running gateway. The path is checked against a fixed route list,
 * and the manager supplies port and token, starting the gateway if needed. The gateway's JSON
 * answer becomes the result, or its message becomes the error.
 */
#include "python/manager/relay.hpp"

#include <algorithm>
#include <cctype>

#include "lib/commands/json_parse.hpp"
#include "python/manager/gateway_http.hpp"
#include "python/manager/python_manager.hpp"

namespace fennlow::python {

using Json = nlohmann::ordered_json;

// Routes must match exactly: "execute", "cancel" and "task_status" take no query, and "plugins"
// takes none or exactly one force flag, so "plugins?force=true&x=1" and "/execute" are refused.
bool relay_path_allowed(const std::string& path) {
  auto q = path.find('?');
  std::string route = path.substr(0, q);
  if (route == "execute" || route == "cancel" || route == "task_status") return q == std::string::npos;
  if (route != "plugins") return false;
  if (q == std::string::npos) return true;
  std::string query = path.substr(q + 1);
  return query == "force=true" || query == "force=false" || query == "force=1" || query == "force=0";
}

Result<Json> relay_to_gateway(PythonManager& manager, const std::string& method, const std::string& path,
                              const std::optional<Json>& data) {
  if (!relay_path_allowed(path)) return Error{"不允许的网关路径: " + path};
  auto auth = manager.gateway_auth();
  if (!auth) return Error{auth.error()};

  std::string verb = method;
  // Any method other than POST, in any letter case, is sent as a GET with no body.
  std::transform(verb.begin(), verb.end(), verb.begin(), [](unsigned char c) { return std::toupper(c); });
  GatewayRequest request;
  request.port = auth->port;
  request.token = auth->token;
  request.target = "/" + path;
  if (verb == "POST") {
    request.post = true;
    // A POST without data sends an empty JSON object.
    request.body = data ? data->dump() : "{}";
  }
  // A node call takes as long as the node runs, as long as the gateway
  // keeps answering beside it; everything else has a deadline.
  const Settings& settings = manager.settings();
  if (request.target == "/execute") {
    request.check_every = settings.relay_check_every;
    request.check_failed = "网关无响应（" + std::to_string(settings.status_timeout.count()) + " 毫秒内未应答状态查询），调用已中止";
    // Each probe is its own /task_status exchange with status_timeout as deadline; any HTTP status
    // counts as alive, while a transport failure or timeout ends the execute call.
    request.still_alive = [port = auth->port, token = auth->token, limit = settings.status_timeout] {
      auto status = gateway_request({port, false, "/task_status", {}, token, limit});
      return status.ok();
    };
  } else {
    request.timeout = settings.relay_timeout;
  }
  auto answer = gateway_request(request);
  if (!answer) return Error{"网关请求失败: " + answer.error()};

  // Error answers must be JSON too; a non-JSON error page reports as a parse failure, not by its
  // status.
  auto parsed = parse_json_limited<Json>(answer->body);
  if (!parsed) return Error{"解析网关响应失败: " + parsed.error()};
  Json body = std::move(*parsed);
  if (answer->status >= 200 && answer->status < 300) return body;
  // A non-2xx answer uses the gateway's "message" when it is a string.
  if (body.is_object() && body.contains("message") && body["message"].is_string()) {
    return Error{body["message"].get<std::string>()};
  }
  return Error{"未知网关错误"};
}

}  // namespace fennlow::python
