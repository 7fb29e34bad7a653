#include "update/settings.hpp"

#include "lib/version/version.hpp"
#include "platform/env.hpp"
#include "platform/paths.hpp"
#include "platform/user_cache.hpp"

namespace fennlow::update {

// Starts from the build's compiled-in URL, key and loopback flag; a non-empty FENNLOW_UPDATE_URL
// overrides only the URL. The folder is placed in the user cache when one is found, else under the
// system temp directory.
Settings Settings::from_environment() {
  Settings s;
  s.manifest_url = FENNLOW_UPDATE_URL;
  s.public_key = FENNLOW_UPDATE_PUBKEY;
  s.policy.allow_loopback_http = FENNLOW_UPDATE_LOOPBACK_HTTP != 0;
  if (auto url = platform::get_env("FENNLOW_UPDATE_URL"); url && !url->empty()) s.manifest_url = *url;
  if (auto cache = platform::user_cache_dir()) {
    s.folder = *cache / "updates";
  } else {
    s.folder = std::filesystem::temp_directory_path() / "fennlow-updates";
  }
  s.running_version = std::string(program_version());
  return s;
}

}  // namespace fennlow::update
