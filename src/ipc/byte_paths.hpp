// Where a command's arguments may hold bytes, read from its row alone: its
// top-level keys of type Bytes, and the byte payload an Object argument
// declares inside itself (ArgSpec::nested_bytes). Only these are lifted out
// of a JSON body as byte vectors; every other array (for example the
// free-form `data` of a gateway call) stays JSON. The transport knows no
// command by name.
#pragma once

#include <vector>

#include "ipc/byte_array_extractor.hpp"

namespace fennlow {
struct CommandSpec;
}

namespace fennlow::ipc {

std::vector<KeyPath> byte_paths(const CommandSpec* spec);

}  // namespace fennlow::ipc
