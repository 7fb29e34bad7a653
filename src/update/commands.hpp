// The self-update commands (host.update.*), outside the front end's
// contract and dispatched as a table of their own like the host.* rows.
// They receive the Updater from the shared registry; a download reports
// "update-progress" {"received", "total"} to the pages.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::update {

const std::vector<CommandSpec>& command_rows();

}  // namespace fennlow::update
