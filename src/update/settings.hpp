// The updater's knobs. The release address and the public key are the
// build's (FENNLOW_UPDATE_URL, FENNLOW_UPDATE_PUBKEY in CMake); the
// environment variable FENNLOW_UPDATE_URL points a run at another release
// server (the tests serve theirs on 127.0.0.1).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "update/fetch.hpp"

namespace fennlow::update {

struct Settings {
  std::string manifest_url;
  // The minisign public key releases are signed with; empty: this build
  // cannot update itself.
  std::string public_key;
  FetchPolicy policy;
  std::size_t manifest_limit = 64u << 10;
  std::size_t signature_limit = 4u << 10;
  std::uint64_t package_limit = 1ull << 30;
  // Downloads and the kept previous package: the user's cache.
  std::filesystem::path folder;
  // The version this program is.
  std::string running_version;

  static Settings from_environment();
};

}  // namespace fennlow::update
