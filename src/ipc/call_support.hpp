// Small helpers shared by the HTTP and WebSocket call paths.
#pragma once

#include <string>
#include <string_view>

#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"

namespace fennlow::ipc {

// Parses argument text (blank means no arguments: an empty object) with the
// nesting and size limits of json_parse.hpp. The error reads
// "invalid call arguments: ...".
Result<Json> parse_args(std::string_view text);

// Parses a socket header or an event payload with the same limits; blank
// text is null.
Result<Json> parse_message_json(std::string_view text);

// Serialises a JSON value; text that is not valid UTF-8 (file names, file
// contents) is written with replacement characters instead of failing.
std::string dump_json(const Json& value);

// The answer for a name that is not in the command table.
std::string unknown_command_text(const std::string& name);

}  // namespace fennlow::ipc
