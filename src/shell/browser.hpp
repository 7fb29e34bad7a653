// Browser mode: the front end in an installed Chromium or Chrome, in app
// mode (no tabs or address bar), with its own profile under the app data
// folder and WebGPU switched on. Dialogs still come from the host.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fennlow::shell {

// The first of chromium, chromium-browser, google-chrome-stable,
// google-chrome found on PATH.
std::optional<std::filesystem::path> find_browser();

// The browser's command line for the page at `url` with `profile` as its
// user data folder.
std::vector<std::string> browser_command(const std::filesystem::path& browser, const std::string& url,
                                         const std::filesystem::path& profile);

}  // namespace fennlow::shell
