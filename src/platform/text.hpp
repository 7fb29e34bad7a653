// Text from outside (child output, file names, file contents) as UTF-8. The
// one validator and the one repair of the program: command results must be
// valid UTF-8, while POSIX file names and child output are arbitrary bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fennlow::platform {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF);
// NUL bytes are valid.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD; valid text (NUL bytes included) is
// returned unchanged.
std::string to_valid_utf8(std::string_view bytes);

// A path as display/JSON text, invalid characters replaced.
std::string path_text(const std::filesystem::path& p);

}  // namespace fennlow::platform
