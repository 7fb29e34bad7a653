#include "ipc/cache_policy.hpp"

namespace fennlow::ipc {

bool is_content_hashed(std::string_view path) {
  constexpr std::string_view kDir = "/assets/";
  if (!path.starts_with(kDir)) return false;
  std::string_view name = path.substr(kDir.size());
  if (name.find('/') != std::string_view::npos) return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view stem = name.substr(0, dot);
  const std::size_t dash = stem.rfind('-');
  if (dash == std::string_view::npos || dash == 0) return false;
  const std::string_view hash = stem.substr(dash + 1);
  if (hash.size() < 8) return false;
  bool digit = false, letter = false;
  for (char c : hash) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c >= 'a' && c <= 'f') {
      letter = true;
    } else {
      return false;
    }
  }
  // All digits is a date or a version more often than a hash; all letters a
  // word ("-deadbeef"). Missing the odd real hash only costs a revalidation.
  return digit && letter;
}

std::string_view asset_cache_control(std::string_view path) {
  return is_content_hashed(path) ? "public, max-age=31536000, immutable" : "no-cache";
}

}  // namespace fennlow::ipc
