// The self-update configuration the front end's update screen reads. On this
// platform the program is updated by its package, so no updater acts on it:
// the values are carried for the front end and for builds that have one.
#pragma once

#include <string_view>

namespace fennlow::shell {

struct UpdaterConfig {
  bool active;
  std::string_view endpoint;  // release manifest, path ends in update/update.json
  // A minisign public key file (comment line and key line) as one base64 text.
  std::string_view pubkey;
  std::string_view windows_args;  // the installer runs silently
};

inline constexpr UpdaterConfig kUpdaterConfig{
    true,
    "https://releases.fennlow.app/update/update.json",
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkNFMTE1NUYwRDZDMDRDQgpSV1RMQkd3Tlh4WGhiQU90"
    "QnNtVDBqWjBFZjhRcjRYK2FSYTYvWEE4SEE5Q1BqVE1UQThwY3g2WAo=",
    "/S",
};

}  // namespace fennlow::shell
