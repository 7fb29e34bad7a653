/*
 * Runs one ONNX Runtime inference and exposes its result as floats. run_model builds a tensor over
 * the caller's float buffer, runs the session's first input to its first output, and returns an
 * OutputTensor that owns the result value. floats then checks that the value is a float tensor
 * with enough elements and returns its data as a span. Each runtime failure becomes an error text
 * through take_message.
 */
#include "core/onnx_runtime/inference.hpp"

#include <onnxruntime_c_api.h>

#include "core/onnx_runtime/status.hpp"

namespace fennlow::onnx {

// A moved-from tensor holds a null value and releases nothing.
OutputTensor::~OutputTensor() {
  if (value_) api_->ReleaseValue(value_);
}

Result<std::span<const float>> OutputTensor::floats(std::size_t need) const {
  OrtTensorTypeAndShapeInfo* info = nullptr;
  std::size_t count = 0;
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  float* values = nullptr;
  // Each later step runs only when the previous one returned no status, so st ends up holding the
  // first failure. The shape info is released whether or not its two queries succeeded.
  OrtStatus* st = api_->GetTensorTypeAndShape(value_, &info);
  if (!st) {
    st = api_->GetTensorShapeElementCount(info, &count);
    if (!st) st = api_->GetTensorElementType(info, &type);
    api_->ReleaseTensorTypeAndShapeInfo(info);
  }
  if (!st) st = api_->GetTensorMutableData(value_, reinterpret_cast<void**>(&values));
  if (st) return Error{"读取模型输出失败: " + take_message(api_, st)};
  // A non-float tensor reports a count of 0, so the message never quotes an element count of
  // another type.
  if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT || count < need) {
    return Error{"读取模型输出失败: 需要 " + std::to_string(need) + " 个浮点数, 模型给出 " +
                 std::to_string(type == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? count : 0)};
  }
  // The span covers all count elements, not only need, and points into the buffer owned by value_.
  return std::span<const float>(values, count);
}

Result<OutputTensor> run_model(ModelSession& m, std::span<float> input,
                               std::span<const std::int64_t> shape) {
  const OrtApi* api = m.api;
  OrtMemoryInfo* mem = nullptr;
  if (OrtStatus* st = api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem)) {
    return Error{"创建输入张量失败: " + take_message(api, st)};
  }
  OrtValue* tensor = nullptr;
  // The tensor uses input's memory in place, so input must outlive the run. The memory info is
  // needed only to create the tensor and is released right after.
  OrtStatus* st = api->CreateTensorWithDataAsOrtValue(mem, input.data(), input.size_bytes(), shape.data(),
                                                      shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                      &tensor);
  api->ReleaseMemoryInfo(mem);
  if (st) return Error{"创建输入张量失败: " + take_message(api, st)};

  const char* in_names[] = {m.input_name.c_str()};
  const char* out_names[] = {m.output_name.c_str()};
  OrtValue* output = nullptr;
  // One input and one output are passed by name. The input tensor is released after the run
  // whether it succeeded or failed.
  st = api->Run(m.session, nullptr, in_names, &tensor, 1, out_names, 1, &output);
  api->ReleaseValue(tensor);
  if (st) return Error{"模型推理失败: " + take_message(api, st)};
  return OutputTensor(api, output);
}

}  // namespace fennlow::onnx
