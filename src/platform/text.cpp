#include "platform/text.hpp"

#include <glib.h>

namespace fennlow::platform {

std::string to_valid_utf8(std::string_view bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return std::string(bytes);
  }
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

}  // namespace fennlow::platform
