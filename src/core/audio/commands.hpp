// Command handlers of the audio subsystem.
#pragma once

#include "lib/commands/command.hpp"

namespace fennlow::commands {

// native_extract_audio(videoPath, cacheDir) -> AudioExtractResult object
CommandResult native_extract_audio(CallContext& ctx);

}  // namespace fennlow::commands
