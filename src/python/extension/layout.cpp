/*
 * Resolves the extension host's folders: the user root from the current work directory, and the
 * read-only resource folder from the configured setting or the executable's folder. Within the
 * resource folder, a resources/python subfolder is preferred when it exists.
 */
#include "python/extension/layout.hpp"

#include <system_error>

#include "lib/cache/cache.hpp"
#include "platform/paths.hpp"

namespace fennlow::python {

Result<Layout> python_user_root() {
  auto dir = work_dir();
  // An empty work directory counts as unset.
  if (!dir || dir->empty()) return Error{kNoWorkspace};
  return Layout{fs::path(*dir) / "python"};
}

Result<fs::path> resource_dir(const fs::path& configured) {
  if (!configured.empty()) return configured;
  return platform::executable_dir();
}

fs::path resource_python_dir(const fs::path& dir) {
  std::error_code ec;
  fs::path preferred = dir / "resources" / "python";
  // An exists() error counts as absent and falls back to <dir>/python.
  if (fs::exists(preferred, ec)) return preferred;
  return dir / "python";
}

Result<fs::path> gateway_script_path(const fs::path& configured) {
  auto dir = resource_dir(configured);
  if (!dir) return Error{"无法获取资源目录: " + dir.error()};
  return resource_python_dir(*dir) / "Scripts" / "gateway.py";
}

}  // namespace fennlow::python
