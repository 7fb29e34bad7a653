// Names that come from outside (a result file's name, a session id, an
// extension id) and are joined onto a folder this program owns.
#pragma once

#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::platform {

// True when `name` names one entry directly inside a folder: not empty, not
// "." or "..", and without a path separator ('/' or '\\', which Windows also
// takes) or a NUL byte. Anything else could point outside the folder or be
// cut short by the OS; callers refuse it with their own message.
bool is_plain_file_name(std::string_view name);

// The check as the commands answer it (background-removal result names, GIF
// session ids): "" is allowed (the caller adds an extension to it); any other
// name that is not plain fails with "无效的文件名: <name>".
Result<void> check_file_name(const std::string& name);

}  // namespace fennlow::platform
