// Opening external links from the page with the desktop's default handler.
// Only web, mail and telephone links leave the program; anything else
// (file:, javascript:, custom schemes that start local programs) is refused.
#pragma once

#include <optional>
#include <string>

namespace fennlow::shell {

// Returns the error text when `url` may not be opened.
std::optional<std::string> check_external_url(const std::string& url);

// Checks `url` and hands it to the desktop's default handler. Returns the
// error text on failure.
std::optional<std::string> open_external_url(const std::string& url);

}  // namespace fennlow::shell
