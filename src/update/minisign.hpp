// Signatures in the minisign format (Ed25519), checked with libsodium.
//
// A public key is the key line of a minisign public key file ("RW..."), the
// whole file, or the whole file written as one base64 text. A signature is
// the text of a .minisig file: both the legacy form (Ed25519 over the
// message) and the pre-hashed form (Ed25519 over the message's BLAKE2b-512)
// are accepted; the trusted comment is checked by the global signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

Result<PublicKey> parse_public_key(std::string_view text);

// Checks that `signature` (a .minisig text) was made over `message` by
// `key`. Answers the trusted comment.
Result<std::string> verify_signature(const PublicKey& key, std::string_view message, std::string_view signature);

}  // namespace fennlow::update
