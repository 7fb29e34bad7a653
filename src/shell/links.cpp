/*
 * Checks that a URL is well formed and has an allowed scheme, then hands it to the desktop's
 * default handler.
 */
#include "shell/links.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "platform/desktop.hpp"

namespace fennlow::shell {

namespace {
constexpr std::array<std::string_view, 4> kAllowedSchemes = {"http", "https", "mailto", "tel"};
}

Result<void> check_external_url(const std::string& url) {
  for (unsigned char c : url) {
    // Control characters, DEL and spaces reject the whole URL.
    if (c < 0x20 || c == 0x7f || c == ' ') return Error{"链接地址无效: " + url};
  }
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return Error{"链接地址无效: " + url};
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) {
    unsigned char u = static_cast<unsigned char>(c);
    // The scheme must be non-empty ASCII letters, digits, '+', '-' or '.'. It is lowercased, so
    // "HTTPS:" passes.
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return Error{"链接地址无效: " + url};
    c = static_cast<char>(std::tolower(u));
  }
  if (std::find(kAllowedSchemes.begin(), kAllowedSchemes.end(), scheme) == kAllowedSchemes.end()) {
    return Error{"不允许打开此类链接: " + scheme};
  }
  std::string_view rest = std::string_view(url).substr(colon + 1);
  if ((scheme == "http" || scheme == "https") && (rest.size() <= 2 || rest.substr(0, 2) != "//")) {
    return Error{"链接地址无效: " + url};
  }
  if (rest.empty()) return Error{"链接地址无效: " + url};
  return {};
}

Result<void> open_external_url(const std::string& url) {
  if (auto allowed = check_external_url(url); !allowed) return allowed;
  if (auto opened = platform::open_with_default_handler(url); !opened) {
    return Error{"打开链接失败: " + opened.error()};
  }
  return {};
}

}  // namespace fennlow::shell
