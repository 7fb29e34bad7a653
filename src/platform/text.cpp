#include "platform/text.hpp"

#include <glib.h>

namespace fennlow::platform {

namespace {

// GLib counts a NUL byte as invalid; here it is text, so GLib sees the runs
// between NUL bytes one at a time. `run` is called for every run in order and
// stops the walk when it returns false.
template <class Run>
bool for_each_run(std::string_view bytes, Run run) {
  for (;;) {
    const std::size_t nul = bytes.find('\0');
    if (!run(bytes.substr(0, nul))) return false;
    if (nul == std::string_view::npos) return true;
    bytes.remove_prefix(nul + 1);
  }
}

bool valid_run(std::string_view run) {
  return g_utf8_validate_len(run.data(), run.size(), nullptr);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) { return for_each_run(bytes, valid_run); }

std::string to_valid_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  bool first = true;
  for_each_run(bytes, [&](std::string_view run) {
    if (!first) out += '\0';
    first = false;
    if (valid_run(run)) {
      out.append(run);
    } else {
      gchar* fixed = g_utf8_make_valid(run.data(), static_cast<gssize>(run.size()));
      out += fixed;
      g_free(fixed);
    }
    return true;
  });
  return out;
}

std::string path_text(const std::filesystem::path& p) { return to_valid_utf8(p.native()); }

}  // namespace fennlow::platform
