/*
 * Builds the shared background-removal state from the process-wide runtime, the executable's
 * resource folder and the app data temp folder. The resolved model path is cached under a mutex.
 */
#include "media_backends/rmbg/rmbg_state.hpp"

#include "platform/paths.hpp"

namespace fennlow::rmbg {

namespace fs = std::filesystem;

TempDirFn app_temp_dir() {
  // The folder is resolved anew on each call rather than once at construction.
  return []() -> Result<fs::path> {
    auto base = platform::app_data_dir();
    if (!base) return Error{"无法获取应用数据目录"};
    return *base / "temp" / "rmbg";
  };
}

RmbgState::RmbgState(std::shared_ptr<RmbgHolder> holder, onnx::OrtRuntime& runtime,
                     onnx::ResourceDirFn resource_dir, TempDirFn temp_dir)
    : holder_(std::move(holder)),
      runtime_(runtime),
      resource_dir_(std::move(resource_dir)),
      temp_dir_(std::move(temp_dir)) {}

std::shared_ptr<RmbgState> RmbgState::create(std::shared_ptr<RmbgHolder> holder) {
  return std::make_shared<RmbgState>(std::move(holder), onnx::process_runtime(),
                                     onnx::executable_resource_dir(), app_temp_dir());
}

Result<fs::path> RmbgState::model_path() {
  // Concurrent first calls resolve the path one at a time. A failed resolution is not stored, so
  // the next call tries again.
  std::lock_guard lock(path_mu_);
  if (model_path_) return *model_path_;
  auto resolved = resolve_model_path(resource_dir_);
  if (resolved) model_path_ = *resolved;
  return resolved;
}

Result<fs::path> RmbgState::temp_dir() const { return temp_dir_(); }

}  // namespace fennlow::rmbg
