// The background-removal model: where it is found, and loading it into a
// session with the sizes background removal works at.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "core/onnx_runtime/session.hpp"
#include "lib/result.hpp"

namespace fennlow::rmbg {

// The model's file name without its extension; also the stem hashed into the
// container's file name.
inline constexpr const char* kModelStem = "BEN2_dynamic_NF4";

// A loaded model: the session plus the sizes it works at.
struct LoadedModel : onnx::ModelSession {
  // Images are resized to this before inference (256 unless the model fixes
  // it; the quality level overrides it on every run).
  std::uint32_t input_width = 256;
  std::uint32_t input_height = 256;
  // The first output's last two dimensions when fixed, else 0.
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
};

// The location rule: resources/models/BEN2_dynamic_NF4.onnx when it exists,
// else resources/models/<container name>.bin, which must exist.
//   "无法定位模型文件: {}"  the resource folder cannot be resolved
//   "模型文件不存在: {}"    the container does not exist either
Result<std::filesystem::path> resolve_model_path(const onnx::ResourceDirFn& resource_dir);

// Initialises the runtime (its failure is returned as is), asks
// `model_path` for the file (called only once the runtime is up), opens the
// session and takes the sizes the model fixes.
Result<std::unique_ptr<LoadedModel>> load_rmbg_model(
    onnx::OrtRuntime& runtime, const std::function<Result<std::filesystem::path>()>& model_path);

}  // namespace fennlow::rmbg
