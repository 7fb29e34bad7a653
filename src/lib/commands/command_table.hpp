// The application's command table: the 52 commands of the front-end
// contract, in dispatch order. Each row names its handler, declared in the
// subsystem that owns it.
#pragma once

#include <vector>

#include "lib/commands/command.hpp"

namespace fennlow {

const std::vector<CommandSpec>& command_table();

}  // namespace fennlow
