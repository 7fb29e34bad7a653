// Running a loaded model on one float tensor. Every ONNX Runtime call of
// inference lives here; callers see floats and error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/onnx_runtime/session.hpp"
#include "lib/result.hpp"

struct OrtValue;

namespace fennlow::onnx {

// The first output of a run. Owns the runtime's value and releases it; the
// floats it hands out live as long as it does.
class OutputTensor {
 public:
  OutputTensor(const OrtApi* api, OrtValue* value) : api_(api), value_(value) {}
  ~OutputTensor();
  OutputTensor(OutputTensor&& other) noexcept : api_(other.api_), value_(other.value_) { other.value_ = nullptr; }
  OutputTensor& operator=(OutputTensor&&) = delete;
  OutputTensor(const OutputTensor&) = delete;

  // At least `need` floats, or "读取模型输出失败: ..." when the output is not
  // a float tensor of that size.
  Result<std::span<const float>> floats(std::size_t need) const;

 private:
  const OrtApi* api_;
  OrtValue* value_;
};

// Runs `model` with `input` (not copied: it must stay alive during the call)
// of the given shape as its first input. Errors: "创建输入张量失败: ...",
// "模型推理失败: ...".
Result<OutputTensor> run_model(ModelSession& model, std::span<float> input,
                               std::span<const std::int64_t> shape);

}  // namespace fennlow::onnx
