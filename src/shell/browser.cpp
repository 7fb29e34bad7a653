#include "shell/browser.hpp"

#include "platform/env.hpp"
#include "platform/identity.hpp"

namespace fennlow::shell {

std::optional<std::filesystem::path> find_browser() {
  for (const char* name : {"chromium", "chromium-browser", "google-chrome-stable", "google-chrome"}) {
    if (auto path = platform::find_executable(name)) return path;
  }
  return std::nullopt;
}

std::vector<std::string> browser_command(const std::filesystem::path& browser, const std::string& url,
                                         const std::filesystem::path& profile) {
  std::vector<std::string> argv = {
      browser.string(),
      "--app=" + url,
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--enable-unsafe-webgpu",
      "--enable-features=Vulkan,WebGPU",
      "--window-size=1280,800",
  };
  // Chromium refuses to start as root with its sandbox on (containers,
  // CI machines); it is dropped only in that case.
  if (platform::running_as_administrator()) argv.push_back("--no-sandbox");
  return argv;
}

}  // namespace fennlow::shell
