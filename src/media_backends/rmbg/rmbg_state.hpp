// The shared background-removal state: the model holder "BiRefNet" (slot +
// last use, unloaded by the idle monitor), the remembered model path, the
// runtime and the folders it works in.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "lib/result.hpp"
#include "media_backends/idle/releasable.hpp"
#include "media_backends/rmbg/resample.hpp"
#include "media_backends/rmbg/rmbg_model.hpp"

namespace fennlow::rmbg {

// What the holder's slot keeps while the model is loaded.
struct RmbgModel {
  std::unique_ptr<LoadedModel> model;
  Resizer image_resizer;  // source -> model input
  Resizer mask_resizer;   // model output -> source
};

using RmbgHolder = manager::ModelHolder<RmbgModel>;

inline constexpr const char* kHolderName = "BiRefNet";

// Resolves the temporary result folder.
using TempDirFn = std::function<Result<std::filesystem::path>()>;

// <app data>/temp/rmbg.
TempDirFn app_temp_dir();

class RmbgState {
 public:
  RmbgState(std::shared_ptr<RmbgHolder> holder, onnx::OrtRuntime& runtime,
            onnx::ResourceDirFn resource_dir, TempDirFn temp_dir);

  // The process's state: the executable's resources, the process-wide
  // runtime and <app data>/temp/rmbg.
  static std::shared_ptr<RmbgState> create(std::shared_ptr<RmbgHolder> holder);

  RmbgHolder& holder() { return *holder_; }
  const std::shared_ptr<RmbgHolder>& holder_ptr() const { return holder_; }
  onnx::OrtRuntime& runtime() { return runtime_; }

  // The remembered model path; resolved by the location rule and remembered
  // on first use. A path that does not resolve is not remembered.
  Result<std::filesystem::path> model_path();

  Result<std::filesystem::path> temp_dir() const;

 private:
  std::shared_ptr<RmbgHolder> holder_;
  onnx::OrtRuntime& runtime_;
  onnx::ResourceDirFn resource_dir_;
  TempDirFn temp_dir_;
  std::mutex path_mu_;
  std::optional<std::filesystem::path> model_path_;
};

}  // namespace fennlow::rmbg
