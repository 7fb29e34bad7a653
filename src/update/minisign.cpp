/*
 * Parses minisign public keys and verifies minisign signatures with libsodium, after making sure
 * sodium_init ran. parse_public_key reduces every accepted spelling to the 42-byte key blob: 'E',
 * 'd', an 8-byte key id and a 32-byte Ed25519 key. verify_signature splits the .minisig text into
 * its four lines and matches the key id. It then checks the Ed25519 signature over the message or
 * over its BLAKE2b-512 digest. Last, it checks the global signature over the signature bytes plus
 * the trusted comment.
 */
#include "update/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sodium.h>

namespace fennlow::update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

// Splits on '\n' and drops one trailing '\r' per line; a final newline adds no empty line, but
// blank lines in between are kept.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The output is sized to the input length, which is never less than the decoded length, then cut
// to what was decoded; any non-base64 character fails.
bool decode_base64(std::string_view text, std::vector<std::uint8_t>& out) {
  out.assign(text.size(), 0);
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return false;
  }
  out.resize(len);
  return true;
}

// A function-local static, so sodium_init runs once and its result is remembered.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  if (!sodium_ready()) return Error{"无法初始化 libsodium"};
  text = trim(text);
  std::vector<std::uint8_t> raw;
  // The whole key file written as one base64 text.
  if (text.find('\n') == std::string_view::npos && decode_base64(text, raw) && raw.size() > 42) {
    std::string file(raw.begin(), raw.end());
    if (file.starts_with(kUntrusted)) return parse_public_key(file);
  }
  std::string_view key_line = text;
  // The first non-empty line that is not the untrusted comment is the key line; single-line text
  // stays as it is.
  for (auto line : lines_of(text)) {
    line = trim(line);
    if (line.empty() || line.starts_with(kUntrusted)) continue;
    key_line = line;
    break;
  }
  if (!decode_base64(trim(key_line), raw) || raw.size() != 42 || raw[0] != 'E' || raw[1] != 'd') {
    return Error{"更新公钥无效"};
  }
  PublicKey key;
  // Bytes 2 to 9 are the key id and bytes 10 to 41 the public key.
  std::copy_n(raw.begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw.begin() + 10, 32, key.key.begin());
  return key;
}

Result<std::string> verify_signature(const PublicKey& key, std::string_view message, std::string_view signature) {
  if (!sodium_ready()) return Error{"无法初始化 libsodium"};
  std::vector<std::string_view> lines;
  for (auto line : lines_of(signature)) {
    // Blank lines are skipped, so a trailing newline or an empty line does not change the count of
    // four.
    if (!trim(line).empty()) lines.push_back(line);
  }
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) {
    return Error{"更新签名格式无效"};
  }
  std::vector<std::uint8_t> sig;
  std::vector<std::uint8_t> global;
  // The signature line must decode to 74 bytes: two algorithm bytes, the 8-byte key id and the
  // 64-byte signature.
  if (!decode_base64(trim(lines[1]), sig) || sig.size() != 74 || !decode_base64(trim(lines[3]), global) ||
      global.size() != crypto_sign_BYTES) {
    return Error{"更新签名格式无效"};
  }
  // "ED" marks the pre-hashed form and "Ed" the legacy one; anything else is refused.
  const bool prehashed = sig[0] == 'E' && sig[1] == 'D';
  if (!prehashed && !(sig[0] == 'E' && sig[1] == 'd')) return Error{"更新签名使用了不支持的算法"};
  // Checked before any cryptography, so a signature from another key gets its own message.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig.begin() + 2)) {
    return Error{"更新签名来自另一把密钥，不是本程序信任的发布密钥"};
  }
  const std::uint8_t* signed_bytes = sig.data() + 10;

  bool valid = false;
  if (prehashed) {
    // crypto_generichash at its maximum length is BLAKE2b-512, the digest the pre-hashed form
    // signs.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), nullptr, 0);
    valid = crypto_sign_verify_detached(signed_bytes, digest.data(), digest.size(), key.key.data()) == 0;
  } else {
    valid = crypto_sign_verify_detached(signed_bytes, reinterpret_cast<const unsigned char*>(message.data()),
                                        message.size(), key.key.data()) == 0;
  }
  if (!valid) return Error{"更新签名无效: 内容与签名不符"};

  // The global signature binds the trusted comment to the signature.
  const std::string_view comment = lines[2].substr(kTrusted.size());
  // The 64 signature bytes, then the comment's bytes without the "trusted comment: " prefix.
  std::vector<std::uint8_t> bound(signed_bytes, signed_bytes + crypto_sign_BYTES);
  bound.insert(bound.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global.data(), bound.data(), bound.size(), key.key.data()) != 0) {
    return Error{"更新签名无效: 可信注释与签名不符"};
  }
  return std::string(comment);
}

}  // namespace fennlow::update
