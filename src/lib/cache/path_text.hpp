// Paths as JSON text. Command results must be valid UTF-8, while file names
// on POSIX systems are arbitrary bytes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fennlow {

bool is_valid_utf8(std::string_view bytes);

// Replaces every invalid UTF-8 sequence with U+FFFD (one per maximal invalid
// subpart, as browsers decode).
std::string utf8_lossy(std::string_view bytes);

inline std::string path_text_lossy(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

}  // namespace fennlow
