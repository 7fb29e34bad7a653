// Where a command's arguments may hold bytes: its top-level keys of type
// Bytes, plus the few nested byte members the command table cannot express.
// Only these are lifted out of a JSON body as byte vectors; every other
// array (for example the free-form `data` of fetch_python_gateway) stays
// JSON.
#pragma once

#include <vector>

#include "ipc/byte_array_extractor.hpp"

namespace fennlow {
struct CommandSpec;
}

namespace fennlow::ipc {

std::vector<KeyPath> byte_paths(const CommandSpec* spec);

}  // namespace fennlow::ipc
