#include "ipc/call_support.hpp"

namespace fennlow::ipc {

Result<Json> parse_args(const std::string& text) {
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    return Error{std::string("invalid call arguments: ") + e.what()};
  }
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string unknown_command_text(const std::string& name) { return "command " + name + " not found"; }

}  // namespace fennlow::ipc
