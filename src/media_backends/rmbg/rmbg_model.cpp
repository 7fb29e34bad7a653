/*
 * Finds the background-removal model file and opens it as an inference session. resolve_model_path
 * prefers the plain .onnx file and otherwise falls back to the container file. load_rmbg_model
 * brings the runtime up first, then asks its callback for the path, opens the session and copies
 * any fixed input and output sizes into the LoadedModel.
 */
#include "media_backends/rmbg/rmbg_model.hpp"

#include "core/model_crypto/container.hpp"
#include "lib/log/log.hpp"

namespace fennlow::rmbg {

namespace fs = std::filesystem;

namespace {

constexpr log::Logger kRmbgLog{"RMBG"};

}  // namespace

Result<fs::path> resolve_model_path(const onnx::ResourceDirFn& resource_dir) {
  auto base = resource_dir();
  if (!base) return Error{"无法定位模型文件: " + base.error()};
  const fs::path models = *base / "resources" / "models";
  // Passing an error_code keeps exists() from throwing, and a failed check counts as absent.
  std::error_code ec;
  fs::path plain = models / (std::string(kModelStem) + ".onnx");
  if (fs::exists(plain, ec)) return plain;
  fs::path box = models / model_crypto::container_file_name(kModelStem);
  if (!fs::exists(box, ec)) return Error{"模型文件不存在: " + box.string()};
  return box;
}

Result<std::unique_ptr<LoadedModel>> load_rmbg_model(
    onnx::OrtRuntime& runtime, const std::function<Result<fs::path>()>& model_path) {
  // 1. The runtime.
  auto ready = runtime.ensure();
  if (!ready) return Error{ready.error()};

  // 2. The file.
  auto where = model_path();
  if (!where) return Error{where.error()};
  const fs::path path = *where;
  std::error_code ec;
  // The path is checked again because the callback may return a path it remembered from an earlier
  // call.
  if (!fs::exists(path, ec)) return Error{"模型文件不存在: " + path.string()};

  kRmbgLog.info("正在按需加载 BiRefNet 模型...", "📥");

  // 3. The session.
  auto loaded = std::make_unique<LoadedModel>();
  if (auto opened = onnx::open_model(runtime, path, *loaded); !opened) return Error{opened.error()};

  // 4. Sizes the model fixes (NCHW).
  const auto& in = loaded->input_dims;
  // In NCHW order, dimension 3 is the width and dimension 2 the height. A dynamic (non-positive)
  // size leaves the 256 default.
  if (in.size() >= 4 && in[3] > 0 && in[2] > 0) {
    loaded->input_width = std::uint32_t(in[3]);
    loaded->input_height = std::uint32_t(in[2]);
  }
  const auto& out = loaded->output_dims;
  if (out.size() >= 4) {
    // Each output size is taken separately, and a dynamic one becomes 0.
    loaded->output_width = out[3] > 0 ? std::uint32_t(out[3]) : 0;
    loaded->output_height = out[2] > 0 ? std::uint32_t(out[2]) : 0;
  }
  return loaded;
}

}  // namespace fennlow::rmbg
