#include "ipc/call_support.hpp"

namespace fennlow::ipc {

std::optional<std::string> parse_args(const std::string& text, Json& out) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) {
    out = Json::object();
    return std::nullopt;
  }
  try {
    out = Json::parse(text);
  } catch (const Json::exception& e) {
    return std::string("invalid call arguments: ") + e.what();
  }
  return std::nullopt;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string unknown_command_text(const std::string& name) { return "command " + name + " not found"; }

}  // namespace fennlow::ipc
