// ONNX Runtime, bound at run time from the resource folder
// (resources/onnxruntime/ under the executable's folder). The host never
// links it. Initialisation happens once; its outcome, success or failure, is
// kept and returned to every later caller.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/result.hpp"

struct OrtApi;
struct OrtEnv;

namespace fennlow::onnx {

// Resolves the folder that holds resources/.
using ResourceDirFn = std::function<Result<std::filesystem::path>()>;

// The executable's folder (the shipped layout).
ResourceDirFn executable_resource_dir();

#ifdef _WIN32
inline constexpr const char* kRuntimeLibraryName = "onnxruntime.dll";
#else
inline constexpr const char* kRuntimeLibraryName = "libonnxruntime.so";
#endif

class OrtRuntime {
 public:
  explicit OrtRuntime(ResourceDirFn resource_dir);
  ~OrtRuntime();
  OrtRuntime(const OrtRuntime&) = delete;
  OrtRuntime& operator=(const OrtRuntime&) = delete;

  // Loads the library and creates the runtime environment on the first call;
  // every call returns that first outcome. Safe under concurrent first calls.
  Result<const OrtApi*> ensure();

  // Valid after a successful ensure(). Both are owned by the runtime (the
  // environment is released with it); callers never release them.
  const OrtApi* api() const { return api_; }
  OrtEnv* env() const { return env_; }

 private:
  Result<const OrtApi*> initialise();

  ResourceDirFn resource_dir_;
  std::once_flag once_;
  std::optional<Result<const OrtApi*>> outcome_;
  const OrtApi* api_ = nullptr;
  OrtEnv* env_ = nullptr;
};

// The process-wide runtime, bound from the executable's resource folder.
OrtRuntime& process_runtime();
Result<const OrtApi*> ensure_onnx_runtime();

}  // namespace fennlow::onnx
