// The FFmpeg rows of the command table, run through the dispatcher with the
// system FFmpeg on PATH: argument keys, their errors, and which thread kind
// each command runs on.
#include <gtest/gtest.h>

#include <string>

#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/commands/command.hpp"

namespace fennlow {
namespace {

TEST(FfmpegCommandRows, DecodeArgumentsAndAnswer) {
  SharedRegistry shared;
  SerialExecutor cmd("cmd-test");
  TaskPool workers("worker-test");
  Dispatcher dispatcher({&command_table()}, shared, cmd, workers);

  struct Case {
    const char* command;
    Json args;
    std::string error_prefix;  // empty: must succeed
  };
  const Case cases[] = {
      {"run_ffmpeg_command", Json::object(), "command run_ffmpeg_command missing required key args"},
      {"run_ffmpeg_command", {{"arguments", {"-version"}}}, "command run_ffmpeg_command missing required key args"},
      {"run_ffmpeg_command", {{"args", "-version"}}, "invalid args `args` for command `run_ffmpeg_command`: "},
      {"run_ffmpeg_command", {{"args", {"-version", 1}}}, "invalid args `args` for command `run_ffmpeg_command`: "},
      {"run_ffmpeg_command", {{"args", {"-version"}}}, ""},
      {"check_ffmpeg_available", Json::object(), ""},
      {"get_ffmpeg_status", Json::object(), ""},
      {"get_ffmpeg_path", Json::object(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    const CommandSpec* spec = dispatcher.find(c.command);
    ASSERT_NE(spec, nullptr);
    CallInput input;
    input.args = c.args;
    CommandResult r = dispatcher.run(*spec, std::move(input));
    if (c.error_prefix.empty()) {
      EXPECT_FALSE(r.is_error()) << r.error_text();
    } else {
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error_text().rfind(c.error_prefix, 0), 0u) << r.error_text();
    }
  }
}

TEST(FfmpegCommandRows, OnlyTheRunnerLeavesTheCommandThread) {
  // The scan and the queries block the command thread; FFmpeg runs on a
  // worker so a long conversion never holds up other calls.
  const struct {
    const char* command;
    CommandKind kind;
  } rows[] = {
      {"check_ffmpeg_available", CommandKind::Sync}, {"get_ffmpeg_status", CommandKind::Sync},
      {"get_ffmpeg_path", CommandKind::Sync},        {"scan_ffmpeg_from_third_party", CommandKind::Sync},
      {"run_ffmpeg_command", CommandKind::Async},
  };
  const auto& table = command_table();
  for (const auto& row : rows) {
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const CommandSpec& s) { return std::string(s.name) == row.command; });
    ASSERT_NE(it, table.end()) << row.command;
    EXPECT_EQ(it->kind, row.kind) << row.command;
  }
}

}  // namespace
}  // namespace fennlow
