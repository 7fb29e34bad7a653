/*
 * Thin wrappers that give the HTTP and socket paths one blank-text rule, one parse limit and one
 * error wording.
 */
#include "ipc/call_support.hpp"

#include "lib/commands/json_parse.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::ipc {

namespace {
// Empty text, or only spaces, tabs, CRs and LFs, counts as blank.
bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }
}  // namespace

Result<Json> parse_args(std::string_view text) {
  if (blank(text)) return Json::object();
  auto parsed = parse_json_limited<Json>(text);
  if (!parsed) return Error{"invalid call arguments: " + parsed.error()};
  return parsed;
}

Result<Json> parse_message_json(std::string_view text) {
  if (blank(text)) return Json();
  return parse_json_limited<Json>(text);
}

std::string dump_json(const Json& value) {
  // Compact output; replace writes U+FFFD for invalid UTF-8 instead of throwing.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string unknown_command_text(const std::string& name) { return "command " + name + " not found"; }

}  // namespace fennlow::ipc
