// Handing things to the user's desktop: revealing a file in the file
// manager and opening links with the default handler. Both start their
// helper and return without waiting.
#pragma once

#include <string>

namespace fennlow::platform {

// Shows `path` selected in the file manager (FileManager1.ShowItems over the
// session bus, else the parent folder with xdg-open). Returns false and the OS
// error text when nothing could be started.
bool reveal_in_file_manager(const std::string& path, std::string& error);

// Opens a link or file with the desktop's default handler (xdg-open).
bool open_with_default_handler(const std::string& target, std::string& error);

}  // namespace fennlow::platform
