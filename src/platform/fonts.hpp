// The font families installed on the system, for the text style's font
// choice. The page draws text with the browser engine, which finds the same
// families through the system's font configuration.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

// At most this many families, each name at most kMaxFontFamilyName bytes
// (longer ones are left out, not cut).
inline constexpr std::size_t kMaxFontFamilies = 4000;
inline constexpr std::size_t kMaxFontFamilyName = 200;

// The installed families (fontconfig on Linux): each family's first name,
// sorted without regard to case, no repeats, names that are not UTF-8 or
// too long left out. An error when the font configuration cannot be read.
Result<std::vector<std::string>> installed_font_families();

}  // namespace fennlow::platform
