// Desktop hand-off on freedesktop systems.
#include "platform/desktop.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/env.hpp"
#include "platform/process.hpp"

namespace fennlow::platform {

namespace {

std::string file_uri(const std::filesystem::path& p) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : p.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

Result<void> reveal_in_file_manager(const std::string& path) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) abs = path;
  bool have_bus = get_env("DBUS_SESSION_BUS_ADDRESS") && find_executable("gdbus");
  if (!have_bus && !find_executable("xdg-open")) return Error{std::strerror(ENOENT)};
  // The FileManager1 interface opens the folder with the item selected. The
  // D-Bus round trip (which may wait for a file manager to be activated) and
  // the fallback run on a detached thread so the caller never waits.
  std::thread([abs, have_bus] {
    if (have_bus) {
      std::vector<std::string> argv = {"gdbus", "call", "--session", "--timeout", "5",
                                       "--dest", "org.freedesktop.FileManager1",
                                       "--object-path", "/org/freedesktop/FileManager1",
                                       "--method", "org.freedesktop.FileManager1.ShowItems",
                                       "['" + file_uri(abs) + "']", ""};
      if (auto out = run_capture(argv); out && out->status.success()) return;
    }
    (void)open_with_default_handler(abs.parent_path().string());
  }).detach();
  return {};
}

Result<void> open_with_default_handler(const std::string& target) {
  return spawn_detached({"xdg-open", target});
}

}  // namespace fennlow::platform
