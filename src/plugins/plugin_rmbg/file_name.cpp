/*
 * Refuses ".", ".." and names holding '/', '\' or NUL; the three-char string keeps the NUL, which
 * a plain literal would drop.
 */
#include "plugins/plugin_rmbg/file_name.hpp"

namespace fennlow::rmbg {

Result<void> check_file_name(const std::string& name) {
  if (name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
    return Error{"无效的文件名: " + name};
  }
  return {};
}

}  // namespace fennlow::rmbg
