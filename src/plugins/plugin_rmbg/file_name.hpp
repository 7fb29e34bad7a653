// File names chosen by the page that become one file inside a host folder
// (background-removal results, animation session outputs).
#pragma once

#include <string>

#include "lib/result.hpp"

namespace fennlow::rmbg {

// Refuses a name that could point elsewhere: "." and "..", and names with a
// path separator (/ or \) or NUL. "" is allowed. Error: "无效的文件名: <name>".
Result<void> check_file_name(const std::string& name);

}  // namespace fennlow::rmbg
