// Helpers shared by the background-removal tests.
#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "lib/commands/command.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"

namespace rmbg_test {

namespace fs = std::filesystem;
using fennlow::Bytes;

inline const fs::path kFixtures = FENNLOW_RMBG_FIXTURES;
inline const fs::path kModels = FENNLOW_TEST_MODEL_DIR;

struct TempDir {
  fs::path path;
  TempDir() {
    static std::atomic<int> n{0};
    path = fs::temp_directory_path() /
           ("fennlow-rmbg-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};

inline Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& p, const Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

inline fennlow::onnx::ResourceDirFn dir_of(fs::path p) {
  return [p] { return fennlow::Result<fs::path>(p); };
}

// The runtime staged by the build, shared by every test that runs a model.
inline fennlow::onnx::OrtRuntime& staged_runtime() {
  static fennlow::onnx::OrtRuntime rt(dir_of(FENNLOW_STAGE_DIR));
  return rt;
}

// A resource folder holding `model` (a generated test model's name) as the
// background-removal model, and a temporary result folder, both under `dir`.
struct Fixture {
  TempDir dir;
  std::shared_ptr<fennlow::rmbg::RmbgHolder> holder;
  std::shared_ptr<fennlow::rmbg::RmbgState> state;
  fennlow::SharedRegistry shared;

  explicit Fixture(const char* model = "sigmoid",
                   fennlow::manager::Clock clock = fennlow::manager::system_clock(),
                   fennlow::onnx::OrtRuntime* runtime = nullptr) {
    if (model) {
      fs::create_directories(dir.path / "resources/models");
      fs::copy_file(kModels / (std::string(model) + ".onnx"),
                    dir.path / "resources/models/BEN2_dynamic_NF4.onnx");
    }
    holder = std::make_shared<fennlow::rmbg::RmbgHolder>(fennlow::rmbg::kHolderName, clock);
    const fs::path temp = dir.path / "temp/rmbg";
    state = std::make_shared<fennlow::rmbg::RmbgState>(
        holder, runtime ? *runtime : staged_runtime(), dir_of(dir.path),
        [temp] { return fennlow::Result<fs::path>(temp); });
    shared.put(state);
  }
  fs::path temp_dir() const { return dir.path / "temp/rmbg"; }

  fennlow::CallContext context(const char* command) {
    return fennlow::CallContext{command, {}, shared, {}};
  }
};

// An RGBA image input as the front end sends it.
inline fennlow::Json image_input(const Bytes& rgba, std::uint32_t w, std::uint32_t h) {
  return {{"type", "image"}, {"data", {{"bytes", rgba}, {"width", w}, {"height", h}}}};
}

}  // namespace rmbg_test
