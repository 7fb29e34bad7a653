/*
 * Finds the background-removal model and loads it into a LoadedModel. resolve_model_path prefers
 * the plain .onnx file and falls back to the container named by container_file_name.
 * load_rmbg_model ensures the runtime first, then asks for the path and builds session options
 * with GPU providers. It opens a container from memory and any other file from disk, then reads
 * the input and output names and declared dimensions to fill in the LoadedModel. It prints a
 * report to stdout, and each stage's failure returns its own error prefix.
 */
#include "core/onnx_runtime/model_loader.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include <onnxruntime_c_api.h>

#include "core/model_crypto/container.hpp"

namespace fennlow::onnx {

namespace fs = std::filesystem;

namespace {

// Takes the message out of a status and frees it.
std::string take_message(const OrtApi* api, OrtStatus* st) {
  // The text is copied into msg before the status is released, because the message pointer belongs
  // to the status.
  std::string msg = api->GetErrorMessage(st);
  api->ReleaseStatus(st);
  return msg;
}

// Releases the session options on every return path, including the early error returns below.
struct OptionsGuard {
  const OrtApi* api;
  OrtSessionOptions* opts = nullptr;
  ~OptionsGuard() {
    if (opts) api->ReleaseSessionOptions(opts);
  }
};

// Registers TensorRT (fp16) then CUDA (device 0). A provider this build or
// machine cannot offer is skipped and the runtime falls back to the next,
// finally to its CPU provider.
void append_providers(const OrtApi* api, OrtSessionOptions* opts) {
  {
    OrtTensorRTProviderOptionsV2* trt = nullptr;
    OrtStatus* st = api->CreateTensorRTProviderOptions(&trt);
    if (!st) {
      const char* keys[] = {"trt_fp16_enable"};
      const char* values[] = {"1"};
      st = api->UpdateTensorRTProviderOptions(trt, keys, values, 1);
      if (!st) st = api->SessionOptionsAppendExecutionProvider_TensorRT_V2(opts, trt);
    }
    // The provider options are released whether or not the append succeeded. A failure in any of
    // the three steps is only printed, never returned.
    if (trt) api->ReleaseTensorRTProviderOptions(trt);
    if (st) std::fprintf(stderr, "[ONNX] TensorRT 不可用，已跳过: %s\n", take_message(api, st).c_str());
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
    if (st) std::fprintf(stderr, "[ONNX] CUDA 不可用，已跳过: %s\n", take_message(api, st).c_str());
  }
}

// Reads a whole file; on failure the text names the path and the OS error.
Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return Error{"无法打开文件 " + path.string() + ": " + std::strerror(errno)};
  std::vector<std::uint8_t> data;
  // fread returns 0 both at end of file and on error; ferror then tells the two apart.
  std::uint8_t buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  const bool failed = std::ferror(f);
  // errno is captured before fclose, which may overwrite it.
  const int err = errno;
  std::fclose(f);
  if (failed) return Error{"读取文件失败 " + path.string() + ": " + std::strerror(err)};
  return data;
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
    // When reading the dimensions fails after the resize, the vector is cleared so callers never
    // see zero-filled placeholders.
    dims.resize(count);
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
  // Any dimension of 0 or less prints as 动态. For example, {1,3,1024,0} gives 动态x1024, and {1,1000}
  // gives 形状 [1,1000].
  auto dim = [](std::int64_t d) { return d > 0 ? std::to_string(d) : std::string("动态"); };
  if (dims.size() >= 4) return dim(dims[3]) + "x" + dim(dims[2]);
  std::string out = "形状 [";
  for (std::size_t i = 0; i < dims.size(); ++i) out += (i ? "," : "") + dim(dims[i]);
  return out + "]";
}

}  // namespace

LoadedModel::~LoadedModel() {
  if (session) api->ReleaseSession(session);
}

Result<fs::path> resolve_model_path(const ResourceDirFn& resource_dir) {
  auto base = resource_dir();
  if (!base) return Error{"无法定位模型文件: " + base.error()};
  const fs::path models = *base / "resources" / "models";
  std::error_code ec;
  // The plain model wins when both files exist. exists with an error code does not throw, and an
  // error counts as absent.
  fs::path plain = models / (std::string(kModelStem) + ".onnx");
  if (fs::exists(plain, ec)) return plain;
  fs::path box = models / model_crypto::container_file_name(kModelStem);
  // Only the container's path is named when neither file exists.
  if (!fs::exists(box, ec)) return Error{"模型文件不存在: " + box.string()};
  return box;
}

Result<std::unique_ptr<LoadedModel>> load_rmbg_model(
    OrtRuntime& runtime, const std::function<Result<fs::path>()>& model_path) {
  // 1. The runtime.
  auto ready = runtime.ensure();
  if (!ready) return Error{ready.error()};
  const OrtApi* api = *ready;

  // 2. The file.
  auto where = model_path();
  if (!where) return Error{where.error()};
  const fs::path path = *where;
  std::error_code ec;
  // The path is checked here too, because model_path can be any callback, not only
  // resolve_model_path.
  if (!fs::exists(path, ec)) return Error{"模型文件不存在: " + path.string()};

  std::printf("📥 [RMBG] 正在按需加载 BiRefNet 模型...\n");
  std::fflush(stdout);

  // 4. Session options.
  OptionsGuard options{api};
  // The options are created into options.opts, so the guard frees them on every later return.
  if (OrtStatus* st = api->CreateSessionOptions(&options.opts)) {
    return Error{"无法创建构建器: " + take_message(api, st)};
  }
  // Provider failures never stop loading; the session falls back to whatever remains.
  append_providers(api, options.opts);
  if (OrtStatus* st = api->DisableMemPattern(options.opts)) {
    return Error{"无法禁用内存模式: " + take_message(api, st)};
  }
  // Memory pattern is disabled and intra-op threads are fixed at 1 for every session this loader
  // builds; either call failing aborts the load.
  if (OrtStatus* st = api->SetIntraOpNumThreads(options.opts, 1)) {
    return Error{"无法设置线程数: " + take_message(api, st)};
  }

  // 5. A container is restored in memory; anything else is opened as a file.
  std::uint8_t head[4];
  std::size_t got = 0;
  {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Error{"无法打开文件 " + path.string() + ": " + std::strerror(errno)};
    // Only up to 4 bytes are read to choose the branch. A shorter file leaves got below 4, so
    // has_marker is false and the file goes to CreateSession.
    got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  }
  OrtSession* session = nullptr;
  if (model_crypto::has_marker(std::span<const std::uint8_t>(head, got))) {
    std::printf("🔒 检测到加密模型，正在内存中解密加载...\n");
    std::fflush(stdout);
    auto data = read_file(path);
    if (!data) return Error{"模型解密失败: " + data.error()};
    // The whole container is read and restored into model. model lives until the end of this
    // block, so its bytes stay valid during CreateSessionFromArray.
    const auto model = model_crypto::restore_model(*data);
    if (OrtStatus* st = api->CreateSessionFromArray(runtime.env(), model.data(), model.size(),
                                                    options.opts, &session)) {
      return Error{"从内存加载解密模型失败: " + take_message(api, st)};
    }
  } else if (OrtStatus* st = api->CreateSession(runtime.env(), path.c_str(), options.opts, &session)) {
    return Error{"模型文件加载失败: " + take_message(api, st)};
  }
  // From here loaded owns the session, so every later error return releases it through
  // ~LoadedModel.
  auto loaded = std::make_unique<LoadedModel>(api, session);
  loaded->model_path = path.string();

  // 6. The metadata report.
  OrtAllocator* alloc = nullptr;
  if (OrtStatus* st = api->GetAllocatorWithDefaultOptions(&alloc)) {
    return Error{"模型文件加载失败: " + take_message(api, st)};
  }
  // Each name is copied into a std::string, and the runtime-allocated original is freed through
  // the same allocator. A failed free is ignored.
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
      if (OrtStatus* freed = api->AllocatorFree(alloc, name)) api->ReleaseStatus(freed);
    }
    return out;
  };
  auto inputs = names(true);
  if (!inputs) return Error{"模型文件加载失败: " + inputs.error()};
  auto outputs = names(false);
  if (!outputs) return Error{"模型文件加载失败: " + outputs.error()};
  // The first name of each is stored below, so a model with none is rejected.
  if (inputs->empty() || outputs->empty()) {
    return Error{"模型文件加载失败: the model has no input or no output"};
  }
  std::printf("--- [ONNX 模型元数据] ---\n路径: %s\n", loaded->model_path.c_str());
  for (std::size_t i = 0; i < inputs->size(); ++i) {
    std::printf("  [输入 %zu] 名称: %s\n", i, (*inputs)[i].c_str());
  }
  for (std::size_t i = 0; i < outputs->size(); ++i) {
    std::printf("  [输出 %zu] 名称: %s\n", i, (*outputs)[i].c_str());
  }
  loaded->input_name = inputs->front();
  loaded->output_name = outputs->front();

  // 7. Sizes.
  auto first_dims = [&](bool input) {
    OrtTypeInfo* info = nullptr;
    OrtStatus* st = input ? api->SessionGetInputTypeInfo(session, 0, &info)
                          : api->SessionGetOutputTypeInfo(session, 0, &info);
    if (st) {
      api->ReleaseStatus(st);
      return std::vector<std::int64_t>{};
    }
    auto d = tensor_dims(api, info);
    api->ReleaseTypeInfo(info);
    return d;
  };
  const auto input_dims = first_dims(true);
  const auto output_dims = first_dims(false);
  // Height (index 2) and width (index 3) must both be positive to replace the 256x256 default. A
  // declared 1x3x1024x1024 gives 1024x1024, while a dynamic dimension keeps 256.
  const bool fixed_input = input_dims.size() >= 4 && input_dims[3] > 0 && input_dims[2] > 0;
  if (fixed_input) {
    loaded->input_width = std::uint32_t(input_dims[3]);
    loaded->input_height = std::uint32_t(input_dims[2]);
  }
  // Each output side is set on its own: a dynamic side becomes 0, and fewer than four dims leave
  // both sides at 0.
  if (output_dims.size() >= 4) {
    loaded->output_width = output_dims[3] > 0 ? std::uint32_t(output_dims[3]) : 0;
    loaded->output_height = output_dims[2] > 0 ? std::uint32_t(output_dims[2]) : 0;
  }
  // What the model declares (a dynamic input is run at the quality level's size).
  std::printf("  >> 尺寸配置: 输入 %s, 输出 %s\n--------------------------\n",
              declared_size(input_dims).c_str(), declared_size(output_dims).c_str());
  std::fflush(stdout);
  return loaded;
}

}  // namespace fennlow::onnx
