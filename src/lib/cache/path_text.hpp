// Paths as JSON text. Command results must be valid UTF-8, while file names
// on POSIX systems are arbitrary bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fennlow {

// Strict UTF-8 (no overlong forms, surrogates or code points past U+10FFFF);
// NUL bytes are valid.
bool is_valid_utf8(std::string_view bytes);

// Invalid sequences replaced by U+FFFD; valid text is returned unchanged.
std::string utf8_lossy(std::string_view bytes);

inline std::string path_text_lossy(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

}  // namespace fennlow
