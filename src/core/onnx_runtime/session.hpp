// An inference session over one model file and what the model declares about
// its first input and output. Knows nothing of what the model is for.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "lib/result.hpp"

struct OrtSession;

namespace fennlow::onnx {

// Owns `session` (released with the runtime's api on destruction); `api` is
// the runtime's and outlives every session.
class ModelSession {
 public:
  ModelSession() = default;
  ~ModelSession();
  ModelSession(const ModelSession&) = delete;
  ModelSession& operator=(const ModelSession&) = delete;

  const OrtApi* api = nullptr;
  OrtSession* session = nullptr;
  std::string model_path;
  std::string input_name;
  std::string output_name;
  // The declared dimensions of the first input and output; a dynamic
  // dimension is 0 or negative. Empty when the value is not a tensor.
  std::vector<std::int64_t> input_dims;
  std::vector<std::int64_t> output_dims;
  // True when a GPU execution provider (TensorRT, CUDA) was registered;
  // false when the session runs on the CPU.
  bool on_gpu = false;
};

// Opens `path` into `into` (which holds no session yet): a model container
// is restored in memory, anything else is opened as a file; the metadata
// report (names and declared sizes) is printed. The runtime must already be
// initialised. Errors:
//   "无法创建构建器: ..." / "无法禁用内存模式: ..." / "无法设置线程数: ..."
//   "无法打开文件 <path>: ..."
//   "模型解密失败: 无法读取文件 <path>: ..."
//   "从内存加载解密模型失败: ..." / "模型文件加载失败: ..."
Result<void> open_model(OrtRuntime& runtime, const std::filesystem::path& path, ModelSession& into);

}  // namespace fennlow::onnx
