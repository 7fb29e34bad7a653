// Turning bytes from outside (child output, file names) into valid UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fennlow::platform {

// Invalid UTF-8 sequences are replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// A path as display/JSON text, invalid characters replaced.
std::string path_text(const std::filesystem::path& p);

}  // namespace fennlow::platform
