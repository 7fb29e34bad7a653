// The desktop shell's main loop, independent of how the host was built:
// takes the page address, the ready flag and the launch arguments, and runs
// the window (or the browser), the single-instance hand-over and the load
// watchdog until the program ends.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.hpp"
#include "shell/file_drop.hpp"
#include "shell/watchdog.hpp"

namespace fennlow::shell {

struct ShellOptions {
  bool browser = false;            // --browser
  std::optional<std::string> page_url;  // --page-url (test builds only)
  // Files named on the command line (a project opened from the desktop),
  // made absolute.
  std::vector<std::string> files;
};

// Reads the shell's own options; other arguments are left to the host.
// Fails on a malformed option.
Result<ShellOptions> parse_shell_options(const std::vector<std::string>& args);

struct ShellLaunch {
  std::string page_url;
  // The whole command line, argv[0] included: a restart starts it again.
  std::vector<std::string> argv;
  const std::atomic<bool>* ready = nullptr;
  bool browser = false;
  std::chrono::milliseconds load_timeout = kLoadTimeout;
  // Receives files dropped on the window (the host sends them to the page).
  FileDropSink on_file_drop;
  // Files named on the command line; a launch that finds the program
  // running hands them to it.
  std::vector<std::string> files;
  // Receives the files a later launch handed over (on the GTK thread).
  std::function<void(std::vector<std::string>)> on_open_files;
  // Where the single-instance lock lives (default: SingleInstance's).
  std::optional<std::filesystem::path> instance_folder;
};

// Runs on the main thread until the window closes or the program is told to
// end or restart. Returns the exit status.
int run_shell(const ShellLaunch& launch);

}  // namespace fennlow::shell
