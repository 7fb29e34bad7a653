// Handing things to the user's desktop: revealing a file in the file
// manager and opening links with the default handler. Both start their
// helper and return without waiting.
#pragma once

#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

// Shows `path` selected in the file manager (FileManager1.ShowItems over the
// session bus, else the parent folder with xdg-open). Fails with the OS error
// text when nothing could be started.
Result<void> reveal_in_file_manager(const std::string& path);

// Opens a link or file with the desktop's default handler (xdg-open).
Result<void> open_with_default_handler(const std::string& target);

}  // namespace fennlow::platform
