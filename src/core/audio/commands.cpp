/*
 * Exposes audio extraction as the asynchronous command native_extract_audio. The handler reads the
 * videoPath and cacheDir arguments, calls extract_audio, and copies the five result fields into a
 * JSON object under snake_case keys. command_rows registers the handler with both arguments typed
 * as paths.
 */
#include "core/audio/commands.hpp"

#include "core/audio/audio_extract.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

CommandResult native_extract_audio(CallContext& ctx) {
  auto result = audio::extract_audio(ctx.args.text("videoPath"), ctx.args.text("cacheDir"));
  // A failed extraction becomes the command's error, so the caller never gets a partly filled
  // object.
  if (!result) return CommandResult::error(result.failure());
  Json answer = Json::object();
  answer["wav_path"] = result->wav_path;
  answer["peak_path"] = result->peak_path;
  answer["duration"] = result->duration;
  answer["sample_rate"] = result->sample_rate;
  answer["channels"] = result->channels;
  return CommandResult::ok(std::move(answer));
}

}  // namespace fennlow::commands

namespace fennlow::audio {

const std::vector<CommandSpec>& command_rows() {
  using enum ArgType;
  static const std::vector<CommandSpec> rows = {
      {"native_extract_audio", {{"videoPath", Path}, {"cacheDir", Path}}, CommandKind::Async,
       commands::native_extract_audio},
  };
  return rows;
}

}  // namespace fennlow::audio
