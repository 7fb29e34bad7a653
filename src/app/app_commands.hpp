// Commands about the program itself rather than a subsystem: whether this
// is a release build, and the developer tools.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::app {

const std::vector<CommandSpec>& command_rows();

}  // namespace fennlow::app
