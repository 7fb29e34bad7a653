// The release manifest: what the update address serves, signed beside it
// (update.json and update.json.minisig). The signature covers the manifest's
// bytes, so the version, the package size and its SHA-256 are bound by it.
//
//   {"version": "0.1.5", "date": "2026-12-14", "notes": "...",
//    "minimum_version": "0.1.0",
//    "platforms": {"linux-x86_64-deb": {"url": "https://.../fennlow_0.1.5_amd64.deb",
//                                        "size": 51234567, "sha256": "<64 hex>"}}}
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"
#include "update/minisign.hpp"

namespace fennlow::update {

// The package format and machine this build installs.
inline constexpr std::string_view kPlatform = "linux-x86_64-deb";

struct Release {
  std::string version;
  std::string date;
  std::string notes;
  std::string minimum_version;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

// Reads the manifest's members for `platform`.
Result<Release> parse_manifest(std::string_view text, std::string_view platform);

// Verifies the signature, reads the manifest and checks that it offers an
// update to `running`: newer than it (no downgrade, no replay of an older
// manifest) and allowing updates from it.
Result<Release> accept_manifest(std::string_view text, std::string_view signature, const PublicKey& key,
                                std::string_view running, std::string_view platform = kPlatform);

}  // namespace fennlow::update
