/*
 * Parses exactly three dot-separated decimal numbers with std::from_chars. Empty, signed,
 * overflowing or trailing parts are rejected: "1.2.3" passes, "1.2" and "1.2.3-rc" fail, and
 * "01.2.3" reads as 1.2.3.
 */
#include "update/version_order.hpp"

#include <charconv>
#include <string>

namespace fennlow::update {

Result<VersionParts> parse_version(std::string_view text) {
  VersionParts parts{};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return Error{"版本号无效: " + std::string(text)};
      ++p;
    }
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc{} || next == p) return Error{"版本号无效: " + std::string(text)};
    p = next;
  }
  if (p != end) return Error{"版本号无效: " + std::string(text)};
  return parts;
}

}  // namespace fennlow::update
