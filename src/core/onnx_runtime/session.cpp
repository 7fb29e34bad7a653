/*
 * Opens a model into a caller-owned ModelSession for run_model to use. open_model ensures the
 * shared runtime and builds session options with TensorRT and CUDA where available, recording
 * whether either was registered. It reads the first 4 bytes to choose between restoring a
 * container in memory and opening the file directly. It then fills in the names and declared
 * dimensions of the first input and output. Progress and metadata go to the ONNX logger.
 */
#include "core/onnx_runtime/session.hpp"

#include <vector>

#include <onnxruntime_c_api.h>

#include "lib/log/log.hpp"
#include "core/model_crypto/container.hpp"
#include "core/onnx_runtime/status.hpp"
#include "platform/file.hpp"

namespace fennlow::onnx {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kOnnxLog{"ONNX"};

struct OptionsGuard {
  const OrtApi* api;
  OrtSessionOptions* opts = nullptr;
  ~OptionsGuard() {
    if (opts) api->ReleaseSessionOptions(opts);
  }
};

// Registers TensorRT (fp16) then CUDA (device 0). A provider this build or
// machine cannot offer is skipped and the runtime falls back to the next,
// finally to its CPU provider. True when a GPU provider was taken.
bool append_providers(const OrtApi* api, OrtSessionOptions* opts) {
  // gpu becomes true when either provider is appended. Both are still tried, so CUDA is also
  // registered after TensorRT.
  bool gpu = false;
  {
    OrtTensorRTProviderOptionsV2* trt = nullptr;
    OrtStatus* st = api->CreateTensorRTProviderOptions(&trt);
    if (!st) {
      const char* keys[] = {"trt_fp16_enable"};
      const char* values[] = {"1"};
      st = api->UpdateTensorRTProviderOptions(trt, keys, values, 1);
      if (!st) st = api->SessionOptionsAppendExecutionProvider_TensorRT_V2(opts, trt);
    }
    if (trt) api->ReleaseTensorRTProviderOptions(trt);
    // The failure is only logged; take_message frees the status.
    if (st) kOnnxLog.warn("TensorRT 不可用，已跳过: " + take_message(api, st));
    gpu = gpu || !st;
  }
  {
    OrtCUDAProviderOptionsV2* cuda = nullptr;
    OrtStatus* st = api->CreateCUDAProviderOptions(&cuda);
    if (!st) {
      const char* keys[] = {"device_id"};
      const char* values[] = {"0"};
      st = api->UpdateCUDAProviderOptions(cuda, keys, values, 1);
      if (!st) st = api->SessionOptionsAppendExecutionProvider_CUDA_V2(opts, cuda);
    }
    if (cuda) api->ReleaseCUDAProviderOptions(cuda);
    if (st) kOnnxLog.warn("CUDA 不可用，已跳过: " + take_message(api, st));
    gpu = gpu || !st;
  }
  return gpu;
}

// Dimensions of a tensor type, or empty when it is not a tensor.
std::vector<std::int64_t> tensor_dims(const OrtApi* api, OrtTypeInfo* info) {
  std::vector<std::int64_t> dims;
  const OrtTensorTypeAndShapeInfo* tensor = nullptr;
  // A type that cannot be cast to a tensor gives empty dims; its status is freed here.
  if (OrtStatus* st = api->CastTypeInfoToTensorInfo(info, &tensor)) {
    api->ReleaseStatus(st);
    return dims;
  }
  if (tensor) {
    std::size_t count = 0;
    if (OrtStatus* st = api->GetDimensionsCount(tensor, &count)) {
      api->ReleaseStatus(st);
      return dims;
    }
    dims.resize(count);
    // When reading the dimensions fails after the resize, the vector is cleared so no zero-filled
    // placeholders remain.
    if (OrtStatus* st = api->GetDimensions(tensor, dims.data(), count)) {
      api->ReleaseStatus(st);
      dims.clear();
    }
  }
  return dims;
}

// An image tensor's size as the model declares it, "WxH" from dimensions 3
// and 2, a dynamic dimension as "动态"; other shapes in full.
std::string declared_size(const std::vector<std::int64_t>& dims) {
  // Any dimension of 0 or less prints as 动态. For example, {1,1,512,512} gives 512x512, and
  // {1,1000} gives 形状 [1,1000].
  auto dim = [](std::int64_t d) { return d > 0 ? std::to_string(d) : std::string("动态"); };
  if (dims.size() >= 4) return dim(dims[3]) + "x" + dim(dims[2]);
  std::string out = "形状 [";
  for (std::size_t i = 0; i < dims.size(); ++i) out += (i ? "," : "") + dim(dims[i]);
  return out + "]";
}

}  // namespace

ModelSession::~ModelSession() {
  if (session) api->ReleaseSession(session);
}

Result<void> open_model(OrtRuntime& runtime, const fs::path& path, ModelSession& into) {
  // The runtime's failure text is returned unchanged; every session shares the runtime's
  // environment.
  auto ready = runtime.ensure();
  if (!ready) return Error{ready.error()};
  const OrtApi* api = *ready;

  // Session options.
  OptionsGuard options{api};
  if (OrtStatus* st = api->CreateSessionOptions(&options.opts)) {
    return Error{"无法创建构建器: " + take_message(api, st)};
  }
  // The GPU flag comes from provider registration alone, before the session exists.
  const bool gpu = append_providers(api, options.opts);
  if (OrtStatus* st = api->DisableMemPattern(options.opts)) {
    return Error{"无法禁用内存模式: " + take_message(api, st)};
  }
  if (OrtStatus* st = api->SetIntraOpNumThreads(options.opts, 1)) {
    return Error{"无法设置线程数: " + take_message(api, st)};
  }

  // A container is restored in memory; anything else is opened as a file.
  std::uint8_t head[4];
  std::size_t got = 0;
  {
    auto file = platform::open_regular_file(path.string());
    if (!file) return Error{"无法打开文件 " + path.string() + ": " + file.error()};
    // The read asks for 4 bytes at offset 0 and may return fewer for a short file; has_marker then
    // rejects it and the file is opened directly.
    auto read = file->read_at(0, head, sizeof head);
    if (!read) return Error{"无法打开文件 " + path.string() + ": " + read.error()};
    got = *read;
  }
  OrtSession* session = nullptr;
  if (model_crypto::has_marker(std::span<const std::uint8_t>(head, got))) {
    kOnnxLog.detail("🔒 检测到加密模型，正在内存中解密加载...");
    // The container is read whole and restored. model lives until the end of this block, so its
    // bytes stay valid during CreateSessionFromArray.
    auto data = platform::read_regular_file<std::vector<std::uint8_t>>(path.string());
    if (!data) return Error{"模型解密失败: 无法读取文件 " + path.string() + ": " + data.error()};
    const auto model = model_crypto::restore_model(*data);
    if (OrtStatus* st = api->CreateSessionFromArray(runtime.env(), model.data(), model.size(),
                                                    options.opts, &session)) {
      return Error{"从内存加载解密模型失败: " + take_message(api, st)};
    }
  } else if (OrtStatus* st = api->CreateSession(runtime.env(), path.c_str(), options.opts, &session)) {
    return Error{"模型文件加载失败: " + take_message(api, st)};
  }
  // into takes the session as soon as it exists, so ~ModelSession releases it even when a later
  // step fails. After such a failure the remaining fields keep whatever they held before.
  into.api = api;
  into.session = session;
  into.model_path = path.string();
  into.on_gpu = gpu;

  // The metadata report.
  OrtAllocator* alloc = nullptr;
  if (OrtStatus* st = api->GetAllocatorWithDefaultOptions(&alloc)) {
    return Error{"模型文件加载失败: " + take_message(api, st)};
  }
  auto names = [&](bool inputs) -> Result<std::vector<std::string>> {
    std::size_t count = 0;
    OrtStatus* st = inputs ? api->SessionGetInputCount(session, &count)
                           : api->SessionGetOutputCount(session, &count);
    if (st) return Error{take_message(api, st)};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
      char* name = nullptr;
      st = inputs ? api->SessionGetInputName(session, i, alloc, &name)
                  : api->SessionGetOutputName(session, i, alloc, &name);
      if (st) return Error{take_message(api, st)};
      out.emplace_back(name);
      // The runtime-allocated name is freed after it is copied; a failed free is ignored.
      if (OrtStatus* freed = api->AllocatorFree(alloc, name)) api->ReleaseStatus(freed);
    }
    return out;
  };
  auto inputs = names(true);
  if (!inputs) return Error{"模型文件加载失败: " + inputs.error()};
  auto outputs = names(false);
  if (!outputs) return Error{"模型文件加载失败: " + outputs.error()};
  // The first name of each is stored below, so a model with no input or no output is rejected.
  if (inputs->empty() || outputs->empty()) {
    return Error{"模型文件加载失败: the model has no input or no output"};
  }
  kOnnxLog.detail("--- [ONNX 模型元数据] ---\n路径: " + into.model_path);
  for (std::size_t i = 0; i < inputs->size(); ++i) {
    kOnnxLog.detail("  [输入 " + std::to_string(i) + "] 名称: " + (*inputs)[i]);
  }
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    kOnnxLog.detail("  [输出 " + std::to_string(i) + "] 名称: " + (*outputs)[i]);
  }
  into.input_name = inputs->front();
  into.output_name = outputs->front();

  // Declared sizes.
  auto first_dims = [&](bool input) {
    OrtTypeInfo* info = nullptr;
    OrtStatus* st = input ? api->SessionGetInputTypeInfo(session, 0, &info)
                          : api->SessionGetOutputTypeInfo(session, 0, &info);
    // Only index 0 is queried. A failed query yields empty dims instead of an error.
    if (st) {
      api->ReleaseStatus(st);
      return std::vector<std::int64_t>{};
    }
    auto d = tensor_dims(api, info);
    api->ReleaseTypeInfo(info);
    return d;
  };
  // Dimensions are stored as declared, with dynamic ones kept as they are. They are empty when the
  // query fails or the first input or output is not a tensor.
  into.input_dims = first_dims(true);
  into.output_dims = first_dims(false);
  // What the model declares.
  kOnnxLog.detail("  >> 尺寸配置: 输入 " + declared_size(into.input_dims) + ", 输出 " + declared_size(into.output_dims) +
                  "\n--------------------------");
  // An empty Result means success; into now holds the session, names and dimensions.
  return {};
}

}  // namespace fennlow::onnx
