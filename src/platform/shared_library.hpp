// Binding a shared library at run time (dlopen on POSIX).
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

// An opened library. It is never closed: ONNX Runtime keeps threads and
// static state that outlive any owner, so it stays mapped for the process.
class SharedLibrary {
 public:
  // Opens the library at `path`; the error is the loader's message.
  static Result<SharedLibrary> open(const std::filesystem::path& path);
  // The address of `name` (owned by the library).
  Result<void*> symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_ = nullptr;
};

}  // namespace fennlow::platform
