// Where the Python extension host keeps things.
//
//   <work dir>/python                the user root (one per work directory)
//     fennlow_nodes/                 installed extensions, one folder each
//     models/  temp/                 extensions' models and scratch files
//     python_env/                    the private environment (bin/python3)
//     python_env/env_ready.txt       "ready", written after a whole unpack
//     gateway.json  plugins.json     the gateway's configuration and list cache
//   <resource dir>/resources/python  (else <resource dir>/python), read only:
//     python_env.zip                 the packed private environment
//     Scripts/gateway.py             the gateway start-up script (+ portico)
#pragma once

#include <filesystem>
#include <string>

#include "lib/result.hpp"

namespace fennlow::python {

namespace fs = std::filesystem;

inline constexpr const char* kNoWorkspace = "工作空间未设置";
inline constexpr const char* kNodesDir = "fennlow_nodes";
inline constexpr const char* kModelsDir = "models";
inline constexpr const char* kEnvDir = "python_env";
inline constexpr const char* kTempDir = "temp";
inline constexpr const char* kReadyMarker = "env_ready.txt";

struct Layout {
  fs::path root;
  fs::path nodes() const { return root / kNodesDir; }
  fs::path models() const { return root / kModelsDir; }
  fs::path env() const { return root / kEnvDir; }
  fs::path temp() const { return root / kTempDir; }
  fs::path marker() const { return env() / kReadyMarker; }
  fs::path interpreter() const { return env() / "bin" / "python3"; }
  // The gateway's state files live with the user, never in the resources.
  fs::path gateway_config() const { return root / "gateway.json"; }
  fs::path extension_cache() const { return root / "plugins.json"; }
};

// <work dir>/python, or "工作空间未设置" while no (non-empty) work directory
// is set.
Result<Layout> python_user_root();

// The folder given by the settings, else the executable's folder.
Result<fs::path> resource_dir(const fs::path& configured);
// <dir>/resources/python when that exists, else <dir>/python.
fs::path resource_python_dir(const fs::path& resource_dir);
// <resource Python folder>/Scripts/gateway.py, or "无法获取资源目录: {error}".
Result<fs::path> gateway_script_path(const fs::path& configured_resource_dir);

}  // namespace fennlow::python
