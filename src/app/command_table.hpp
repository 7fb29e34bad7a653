// The front end's command table: every subsystem's rows, joined in the
// contract's order. Rows live next to their handlers (each subsystem's
// `command_rows()`); this is the one place that lists the subsystems.
#pragma once

#include <string_view>
#include <vector>

#include "lib/commands/command_row.hpp"
#include "lib/result.hpp"

namespace fennlow {

// The joined table (built on first use).
const std::vector<CommandSpec>& command_table();

// Every command name of the front-end contract, in dispatch order, including
// those no subsystem provides yet.
const std::vector<std::string_view>& contract_command_names();

// Joins `parts` into one table in the order of contract_command_names().
// Fails on a name outside the contract or a name given twice.
Result<std::vector<CommandSpec>> join_in_contract_order(
    const std::vector<const std::vector<CommandSpec>*>& parts);

}  // namespace fennlow
