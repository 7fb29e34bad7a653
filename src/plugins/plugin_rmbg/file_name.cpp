#include "plugins/plugin_rmbg/file_name.hpp"

#include "platform/file_name.hpp"

namespace fennlow::rmbg {

Result<void> check_file_name(const std::string& name) {
  // "" stays allowed: the callers add an extension to it.
  if (!name.empty() && !platform::is_plain_file_name(name)) return Error{"无效的文件名: " + name};
  return {};
}

}  // namespace fennlow::rmbg
