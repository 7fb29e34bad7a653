/*
 * Checks bytes with simdjson's validator and copies them unchanged when valid; only invalid input
 * goes through the platform repair routine.
 */
#include "lib/cache/path_text.hpp"

#include <simdjson.h>

#include "platform/text.hpp"

namespace fennlow {

bool is_valid_utf8(std::string_view bytes) { return simdjson::validate_utf8(bytes.data(), bytes.size()); }

std::string utf8_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  return platform::to_valid_utf8(bytes);
}

}  // namespace fennlow
