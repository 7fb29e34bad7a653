/*
 * Reads and sets the process environment and finds executables the way a shell searches PATH:
 * split_path_list breaks the variable into folders, and find_executable tries the name in each, in
 * order, until one is a regular file this process may execute.
 */
#include "platform/env.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace fennlow::platform {

namespace fs = std::filesystem;

std::optional<std::string> get_env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<std::string> split_path_list(const std::string& value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Runs while start <= size so the text after the last separator is read; empty parts, as in
  // "/bin::/usr/bin" or a trailing ':', are dropped rather than meaning the current folder.
  while (start <= value.size()) {
    std::size_t end = value.find(kPathListSeparator, start);
    if (end == std::string::npos) end = value.size();
    if (end > start) out.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

namespace {
bool is_executable_file(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}
}  // namespace

std::optional<fs::path> find_executable(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (is_executable_file(name)) return fs::path(name);
    return std::nullopt;
  }
  auto path = get_env("PATH");
  if (!path) return std::nullopt;
  for (const auto& dir : split_path_list(*path)) {
    fs::path candidate = fs::path(dir) / name;
    if (is_executable_file(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace fennlow::platform
