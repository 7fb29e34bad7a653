#include "core/audio/commands.hpp"

#include <exception>

#include "core/audio/audio_extract.hpp"

namespace fennlow::commands {

CommandResult native_extract_audio(CallContext& ctx) {
  try {
    auto result = audio::extract_audio(ctx.args.text(0), ctx.args.text(1));
    if (!result) return CommandResult::error(result.error());
    Json answer = Json::object();
    answer["wav_path"] = result->wav_path;
    answer["peak_path"] = result->peak_path;
    answer["duration"] = result->duration;
    answer["sample_rate"] = result->sample_rate;
    answer["channels"] = result->channels;
    return CommandResult::ok(std::move(answer));
  } catch (const std::exception& e) {
    return CommandResult::error(e.what());
  }
}

}  // namespace fennlow::commands
