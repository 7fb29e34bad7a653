// Binding a shared library at run time (dlopen on POSIX).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace fennlow::platform {

// An opened library. It is never closed: ONNX Runtime keeps threads and
// static state that outlive any owner, so it stays mapped for the process.
class SharedLibrary {
 public:
  // Opens the library at `path`; on failure returns nullopt and sets `error`.
  static std::optional<SharedLibrary> open(const std::filesystem::path& path, std::string& error);
  // The address of `name`, or nullptr with `error` set.
  void* symbol(const char* name, std::string& error) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace fennlow::platform
