// Texts of argument errors, shared by the dispatcher and by handlers that
// read structured arguments (option records) themselves.
#pragma once

#include <string>

#include "lib/commands/command.hpp"

namespace fennlow {

// "invalid args `{key}` for command `{command}`: {conversion_error}"
std::string invalid_args_text(const std::string& key, const std::string& command,
                              const std::string& conversion_error);
// "command {command} missing required key {key}"
std::string missing_key_text(const std::string& command, const std::string& key);
// "invalid type: integer `5`, expected a string"
std::string invalid_type(const Json& value, const std::string& expected);
// "integer `5`", "string \"x\"", "sequence", "map", ...
std::string describe_json_value(const Json& value);

// A byte value: a JSON array of integers 0..255 or a {"$blob": i} reference
// (the referenced attachment is moved out). The error is the conversion error.
Result<Bytes> json_to_bytes(const Json& value, Attachments& attachments);

}  // namespace fennlow
