// gateway.json: the configuration the host writes for the gateway before
// every start, in the user root (never the read-only resource folder).
#pragma once

#include <string>
#include <vector>

#include "python/extension/layout.hpp"
#include "python/status.hpp"

namespace fennlow::python {

// The configuration object as pretty-printed JSON text (two spaces):
// the audio/video/image cache folders (empty when the cache service
// fails), models_dir, temp_dir, user_root, and the front-end origins the
// gateway lets call it directly.
std::string gateway_config_text(const Layout& layout, const std::vector<std::string>& page_origins);

// Writes `content` to `path` through a temporary file renamed over it, so a
// reader never sees half a file. Fails with the system's error text.
Status write_file_atomically(const fs::path& path, const std::string& content);

}  // namespace fennlow::python
