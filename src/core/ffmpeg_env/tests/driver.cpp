// Runs FFmpeg environment operations in a fresh process, for the stage
// tests: each argument is one operation, applied in order. After an
// operation the driver writes "@@<op> <json result>" to standard output and
// "@@<op>" to standard error, so the test can tell which log lines each
// operation produced. Finally "@@state {...}" reports the flags, the
// remembered path and PATH.
//
//   stage1=<dir>        stage 1 with that resource directory
//   stage1-error=<text> stage 1 when the resource directory is unavailable
//   start               stage 1 as at start-up (executable's folder)
//   start-late          the same handed to a worker that begins only after
//                       300 ms; the next operation does not wait for it
//   unset-path          removes PATH from the environment
//   remove=<file>       deletes a file (an FFmpeg that goes away)
//   probe | ensure | scan
//   run=<json array>    the run_ffmpeg_command handler
//   status              the get_ffmpeg_status handler
//   scan-while-blocked  starts a scan whose sources block, then runs
//                       `run=["-version"]` and `scan` while it is blocked
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/ffmpeg_env/commands.hpp"
#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "platform/env.hpp"
#include "lib/commands/command.hpp"

using namespace fennlow;
using namespace fennlow::ffmpeg_env;

namespace {

void report(const std::string& op, const Json& result) {
  std::printf("@@%s %s\n", op.c_str(), result.dump().c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "@@%s\n", op.c_str());
  std::fflush(stderr);
}

Json answer(const CommandResult& r) {
  if (r.is_error()) return Json{{"error", r.error_text()}};
  return Json{{"ok", r.json()}};
}

Json run_command(const std::string& args_json) {
  SharedRegistry shared;
  CallContext ctx{"run_ffmpeg_command", {}, shared, {}};
  ctx.args.push("args", Json::parse(args_json).get<std::vector<std::string>>());
  return answer(commands::run_ffmpeg_command(ctx));
}

Json scan_while_blocked() {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScanSources blocked;
  blocked.inventory = [released] {
    released.wait();
    return std::vector<std::string>{};
  };
  blocked.launcher_folders = [] { return std::vector<fs::path>{}; };
  blocked.launcher_target = [](const fs::path&) { return std::optional<fs::path>{}; };
  blocked.well_known_folders = [](std::string_view) { return std::vector<fs::path>{}; };
  blocked.launcher_suffix = ".desktop";

  auto first = std::async(std::launch::async, [&] { return scan_installed_software(blocked); });
  while (!phase2_scanned()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The first scan is now inside its sources and cannot finish until released.
  Json out;
  out["run_during_scan"] = run_command(R"(["-version"])");
  out["scan_during_scan"] = scan_installed_software();
  release.set_value();
  out["first_scan"] = first.get();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    const std::string op = arg.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    SharedRegistry shared;
    CallContext ctx{op.c_str(), {}, shared, {}};
    Json result;
    if (op == "stage1") {
      setup_resource_ffmpeg(fs::path(value));
    } else if (op == "stage1-error") {
      setup_resource_ffmpeg(Error{value});
    } else if (op == "start") {
      ffmpeg_stage1();
    } else if (op == "start-late") {
      start_ffmpeg_stage1([](std::function<void()> job) {
        std::thread([job = std::move(job)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          job();
        }).detach();
      });
    } else if (op == "unset-path") {
      ::unsetenv("PATH");
    } else if (op == "remove") {
      result = fs::remove(value);
    } else if (op == "probe") {
      result = probe_ffmpeg();
    } else if (op == "ensure") {
      result = ensure_ffmpeg();
    } else if (op == "scan") {
      result = answer(commands::scan_ffmpeg_from_third_party(ctx));
    } else if (op == "run") {
      result = run_command(value);
    } else if (op == "status") {
      result = answer(commands::get_ffmpeg_status(ctx));
    } else if (op == "scan-while-blocked") {
      result = scan_while_blocked();
    } else {
      std::fprintf(stderr, "unknown operation %s\n", op.c_str());
      return 2;
    }
    report(op, result);
  }
  Json state;
  state["phase1_success"] = phase1_success();
  state["phase2_success"] = phase2_success();
  state["phase2_scanned"] = phase2_scanned();
  auto path = ffmpeg_path();
  state["path"] = path ? Json(*path) : Json(nullptr);
  auto path_env = platform::get_env("PATH");
  state["PATH"] = path_env ? Json(*path_env) : Json(nullptr);
  report("state", state);
  return 0;
}
