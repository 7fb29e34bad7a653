// Command handlers of the audio subsystem.
#pragma once

#include <vector>

#include "lib/commands/command_row.hpp"

namespace fennlow::audio {
// This subsystem's rows of the command table.
const std::vector<CommandSpec>& command_rows();
}  // namespace fennlow::audio

namespace fennlow::commands {

// native_extract_audio(videoPath, cacheDir) -> AudioExtractResult object
CommandResult native_extract_audio(CallContext& ctx);

}  // namespace fennlow::commands
