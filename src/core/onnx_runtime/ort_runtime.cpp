#include "core/onnx_runtime/ort_runtime.hpp"

#include <cstdio>
#include <system_error>

#include <onnxruntime_c_api.h>

#include "core/onnx_runtime/status.hpp"
#include "platform/shared_library.hpp"
#include "lib/log/log.hpp"
#include "platform/paths.hpp"

namespace fennlow::onnx {

namespace {

constexpr log::Logger kLog{"ONNX"};

void remove_all(std::string& text, const std::string& what) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos)) {
    text.erase(pos, what.size());
  }
}

}  // namespace

std::string take_message(const OrtApi* api, OrtStatus* status) {
  std::string msg = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return msg;
}

ResourceDirFn executable_resource_dir() {
  return [] { return platform::executable_dir(); };
}

OrtRuntime::OrtRuntime(ResourceDirFn resource_dir) : resource_dir_(std::move(resource_dir)) {}

OrtRuntime::~OrtRuntime() {
  if (api_ && env_) api_->ReleaseEnv(env_);
}

Result<const OrtApi*> OrtRuntime::ensure() {
  std::call_once(once_, [this] { outcome_.emplace(initialise()); });
  return *outcome_;
}

Result<const OrtApi*> OrtRuntime::initialise() {
  // 1. The library's path under the resource folder.
  auto base = resource_dir_();
  if (!base) return Error{"无法解析 DLL 路径: " + base.error()};
  const auto lib_path = *base / "resources" / "onnxruntime" / kRuntimeLibraryName;

  // 2. It must exist and have a folder.
  std::error_code ec;
  if (!std::filesystem::exists(lib_path, ec)) {
    return Error{"找不到 DLL 文件: " + lib_path.string()};
  }
  if (!lib_path.has_parent_path()) return Error{"无法获取 DLL 目录"};

  // 3. On Windows the runtime's own provider DLLs are found through PATH, so
  //    its folder would go first there. Here the library is opened by its
  //    absolute path and finds its provider libraries beside itself; the
  //    process environment is left alone.

  // 4-5. The path as text, without any verbatim prefix.
  std::string shown = lib_path.string();
  remove_all(shown, "\\\\?\\");
  kLog.info("正在初始化 ORT 环境 (路径: " + shown + ")", "🚀");

  // 6. Bind the library, take its API table and create the environment.
  auto lib = platform::SharedLibrary::open(lib_path);
  if (!lib) return Error{"ORT 初始化失败: " + lib.error()};
  using GetApiBaseFn = const OrtApiBase* (*)();
  auto symbol = lib->symbol("OrtGetApiBase");
  if (!symbol) return Error{"ORT 初始化失败: " + symbol.error()};
  auto get_base = reinterpret_cast<GetApiBaseFn>(*symbol);
  const OrtApiBase* base_api = get_base();
  const OrtApi* api = base_api ? base_api->GetApi(ORT_API_VERSION) : nullptr;
  if (!api) {
    std::string have = base_api ? base_api->GetVersionString() : "?";
    return Error{"ORT 初始化失败: the library (version " + have + ") does not offer API version " +
                 std::to_string(ORT_API_VERSION)};
  }
  OrtEnv* env = nullptr;
  if (OrtStatus* st = api->CreateEnv(ORT_LOGGING_LEVEL_WARNING, "fennlow", &env)) {
    return Error{"ORT 初始化失败: " + take_message(api, st)};
  }
  api_ = api;
  env_ = env;

  kLog.info("ORT 环境初始化成功。", "✅");
  return api;
}

OrtRuntime& process_runtime() {
  static OrtRuntime* runtime = new OrtRuntime(executable_resource_dir());  // lives for the process
  return *runtime;
}

Result<const OrtApi*> ensure_onnx_runtime() { return process_runtime().ensure(); }

}  // namespace fennlow::onnx
