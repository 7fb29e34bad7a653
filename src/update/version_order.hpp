// Release numbers "MAJOR.MINOR.PATCH" and their order.
#pragma once

#include <array>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::update {

using VersionParts = std::array<unsigned, 3>;

// Three dot-separated decimal numbers, nothing else.
Result<VersionParts> parse_version(std::string_view text);

}  // namespace fennlow::update
