// Finding and loading the background-removal model into an inference session.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "lib/result.hpp"

struct OrtSession;

namespace fennlow::onnx {

// The model's file name without its extension; also the stem hashed into the
// container's file name.
inline constexpr const char* kModelStem = "BEN2_dynamic_NF4";

// A loaded model: the session, the names of its first input and output and
// the sizes it works at.
class LoadedModel {
 public:
  LoadedModel(const OrtApi* api, OrtSession* session) : api(api), session(session) {}
  ~LoadedModel();
  LoadedModel(const LoadedModel&) = delete;
  LoadedModel& operator=(const LoadedModel&) = delete;

  const OrtApi* api;
  OrtSession* session;
  std::string model_path;
  std::string input_name;
  std::string output_name;
  // Images are resized to this before inference (256 unless the model fixes
  // it; the quality level overrides it on every run).
  std::uint32_t input_width = 256;
  std::uint32_t input_height = 256;
  // The first output's last two dimensions when fixed, else 0.
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  // True when a GPU execution provider (TensorRT, CUDA) was registered;
  // false when the session runs on the CPU.
  bool on_gpu = false;
};

// The location rule: resources/models/BEN2_dynamic_NF4.onnx when it exists,
// else resources/models/<container name>.bin, which must exist.
//   "无法定位模型文件: {}"  the resource folder cannot be resolved
//   "模型文件不存在: {}"    the container does not exist either
Result<std::filesystem::path> resolve_model_path(const ResourceDirFn& resource_dir);

// Initialises the runtime (its failure is returned as is), asks
// `model_path` for the file (called only once the runtime is up), creates
// the session and prints the metadata report.
Result<std::unique_ptr<LoadedModel>> load_rmbg_model(
    OrtRuntime& runtime, const std::function<Result<std::filesystem::path>()>& model_path);

}  // namespace fennlow::onnx
