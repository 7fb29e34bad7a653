#include "platform/paths.hpp"
#include "platform/user_cache.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fennlow::platform {

namespace fs = std::filesystem;

std::optional<fs::path> home_dir() {
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir) {
    return fs::path(pw->pw_dir);
  }
  return std::nullopt;
}

std::optional<fs::path> local_app_data() {
  // XDG: a relative XDG_DATA_HOME is invalid and must be ignored.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return fs::path(x);
  if (auto home = home_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::optional<fs::path> app_data_dir() {
  if (auto base = local_app_data()) return *base / kAppIdentifier;
  return std::nullopt;
}

std::optional<fs::path> user_cache_dir() {
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/') return fs::path(x) / kAppIdentifier;
  if (auto home = home_dir()) return *home / ".cache" / kAppIdentifier;
  return std::nullopt;
}

Result<fs::path> executable_path() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Error{ec.message()};
  // A package upgrade replaces the file under a running program; the link
  // then names the old file as "<path> (deleted)" and the new one is at
  // <path>.
  constexpr std::string_view kDeleted = " (deleted)";
  std::string s = p.string();
  if (s.ends_with(kDeleted)) p = s.substr(0, s.size() - kDeleted.size());
  return p;
}

Result<fs::path> executable_dir() {
  auto exe = executable_path();
  if (!exe) return exe;
  return exe->parent_path();
}

}  // namespace fennlow::platform
