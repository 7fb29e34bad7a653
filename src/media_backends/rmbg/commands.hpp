// Background-removal commands. Each receives RmbgState from the shared
// registry where it needs it.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::rmbg {

// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();

// (no arguments) -> null. Resolves and remembers the model path; does not
// load the model.
CommandResult birefnet_init_model(CallContext& ctx);
// input: {type: "image", data: {bytes, width, height}} | {type: "path", data: text},
// filename: text (optional), quality: number (optional) -> path of the result PNG.
CommandResult birefnet_run_inference(CallContext& ctx);
// source: text, destination: text -> null. Copies the PNG byte for byte.
CommandResult save_image_as_png(CallContext& ctx);
// (no arguments) -> null. Empties the temporary result folder.
CommandResult clear_rmbg_temp_dir(CallContext& ctx);

}  // namespace fennlow::rmbg
