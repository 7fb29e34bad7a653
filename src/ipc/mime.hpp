// Content types by file extension, for embedded assets and local media.
#pragma once

#include <string_view>

namespace fennlow::ipc {

// "application/octet-stream" when the extension is unknown.
std::string_view mime_type_for(std::string_view path);

}  // namespace fennlow::ipc
