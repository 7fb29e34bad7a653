/*
 * Decides whether a name from outside is one plain entry of a folder.
 */
#include "platform/file_name.hpp"

namespace fennlow::platform {

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL byte in the set; built from the literal alone, the view
  // would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Result<void> check_file_name(const std::string& name) {
  if (!name.empty() && !is_plain_file_name(name)) return Error{"无效的文件名: " + name, ErrorKind::InvalidArgument};
  return {};
}

}  // namespace fennlow::platform
