// Small helpers shared by the HTTP and WebSocket call paths.
#pragma once

#include <string>

#include "lib/commands/command.hpp"

namespace fennlow::ipc {

// Parses the argument text (empty means no arguments: an empty object).
// Fails when it is not JSON.
Result<Json> parse_args(const std::string& text);

// Serialises a JSON value; text that is not valid UTF-8 (file names, file
// contents) is written with replacement characters instead of failing.
std::string dump_json(const Json& value);

// The answer for a name that is not in the command table.
std::string unknown_command_text(const std::string& name);

}  // namespace fennlow::ipc
