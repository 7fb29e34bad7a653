// Opening external links from the page with the desktop's default handler.
// Only web, mail and telephone links leave the program; anything else
// (file:, javascript:, custom schemes that start local programs) is refused.
#pragma once

#include <string>

#include "lib/result.hpp"

namespace fennlow::shell {

// Fails when `url` may not be opened.
Result<void> check_external_url(const std::string& url);

// Checks `url` and hands it to the desktop's default handler.
Result<void> open_external_url(const std::string& url);

}  // namespace fennlow::shell
