/*
 * Builds the gateway's configuration text and writes files atomically. gateway_config_text gathers
 * the cache folders, the layout paths and the page origins into one pretty-printed JSON object.
 * write_file_atomically writes the content to a temporary file beside the target and renames it
 * over the target.
 */
#include "python/manager/gateway_config.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/cache/cache.hpp"
#include "lib/cache/path_text.hpp"
#include "platform/process.hpp"

namespace fennlow::python {

std::string gateway_config_text(const Layout& layout, const std::vector<std::string>& page_origins) {
  // A cache folder the service cannot give becomes an empty string instead of failing the whole
  // configuration.
  auto cache = [](const char* kind) {
    auto dir = get_cache_path(kind);
    return dir ? *dir : std::string();
  };
  nlohmann::ordered_json config = {
      {"audio_cache_dir", cache("audio")},
      {"video_cache_dir", cache("video")},
      {"image_cache_dir", cache("image")},
      {"models_dir", path_text_lossy(layout.models())},
      {"temp_dir", path_text_lossy(layout.temp())},
      {"user_root", path_text_lossy(layout.root)},
      {"allowed_origins", page_origins},
  };
  return config.dump(2);
}

Status write_file_atomically(const fs::path& path, const std::string& content) {
  fs::path tmp = path;
  // The process id keeps concurrent writers apart, e.g. gateway.json.1234.tmp.
  tmp += "." + std::to_string(platform::current_process_id()) + ".tmp";
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return Error{std::strerror(errno)};
    f.write(content.data(), static_cast<std::streamsize>(content.size()));
    f.close();
    // Checked after close so that flush failures count too; the temporary file is removed so none
    // is left behind.
    if (!f) {
      std::error_code ignored;
      fs::remove(tmp, ignored);
      return Error{"写入失败"};
    }
  }
  std::error_code ec;
  // If the rename fails, the target keeps its previous content and only the temporary file is
  // deleted.
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
    return Error{ec.message()};
  }
  return {};
}

}  // namespace fennlow::python
