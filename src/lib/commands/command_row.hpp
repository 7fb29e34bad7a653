// A command's row in a table: its name, argument keys and types, how it
// runs and its handler. Tables are declared with this header alone; the
// handler's types (CallContext, CommandResult) are in command.hpp.
#pragma once

#include <vector>

namespace fennlow {

class CommandResult;
struct CallContext;

// How an argument is converted from its JSON member.
enum class ArgType {
  Text,       // JSON string
  Path,       // JSON string naming a file or folder; one holding a NUL is
              // refused (the system would cut the path there). Read as text.
  Bool,       // JSON boolean
  Number,     // JSON number (integer or float)
  Bytes,      // JSON array of integers 0..255, or a binary attachment
  TextArray,  // JSON array of strings
  Object,     // JSON object, handed over as parsed JSON
  Any,        // any JSON value
};

// One argument of a row. `nested_bytes` is set on an Object argument whose
// members hold a byte payload, as a dotted path inside the object (for
// example "data.bytes" for {"data": {"bytes": [...]}}): transports carry that
// payload as binary, and the handler reads it with `ctx.decode_bytes`.
struct ArgSpec {
  const char* key;
  ArgType type;
  bool optional = false;
  const char* nested_bytes = nullptr;
};

using Handler = CommandResult (*)(CallContext&);

enum class CommandKind { Sync, Async };

struct CommandSpec {
  const char* name;
  std::vector<ArgSpec> keys;
  CommandKind kind;
  Handler handler;
};

}  // namespace fennlow
