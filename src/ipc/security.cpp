/*
 * Holds the per-launch token and port and answers the gate's questions. It checks whether Host and
 * Origin name this loopback port, and whether a request carries the token as a Bearer header or in
 * a cookie named after the port. random_token makes the token from OpenSSL random bytes, and
 * set_cookie_value builds the header that hands it out.
 */
#include "ipc/security.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <stdexcept>

namespace fennlow::ipc {

namespace {

// Folds only ASCII letters, which is enough for host names and the Bearer scheme.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string random_token() {
  std::array<unsigned char, 32> raw{};
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1) {
    // Without randomness the server must not start with a guessable token.
    throw std::runtime_error("no random source for the session token");
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (unsigned char b : raw) {
    // High nibble first, two digits per byte, so 32 bytes give 64 characters.
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

SecurityPolicy::SecurityPolicy(std::string token, std::uint16_t port)
    : token_(std::move(token)), port_(port) {}

bool SecurityPolicy::host_allowed(std::string_view host) const {
  const std::string port = ":" + std::to_string(port_);
  // The port must be present and exact. With port 8080, "localhost:8080" passes, "localhost" and
  // "localhost:80" fail the suffix test, and "other:8080" fails the name test.
  if (host.size() <= port.size() || host.substr(host.size() - port.size()) != port) return false;
  std::string_view name = host.substr(0, host.size() - port.size());
  // The IPv4 literal must match exactly and only "localhost" ignores case, so a bracketed IPv6
  // host such as "[::1]:8080" is refused.
  return name == "127.0.0.1" || iequals(name, "localhost");
}

bool SecurityPolicy::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  constexpr std::string_view scheme = "http://";
  if (origin->substr(0, scheme.size()) != scheme) return false;
  return host_allowed(origin->substr(scheme.size()));
}

bool SecurityPolicy::token_matches(std::string_view candidate) const {
  // The length check runs first, and CRYPTO_memcmp then compares the bytes in time that does not
  // depend on where they differ.
  return candidate.size() == token_.size() &&
         CRYPTO_memcmp(candidate.data(), token_.data(), token_.size()) == 0;
}

bool SecurityPolicy::authorized(std::string_view authorization, std::string_view cookies) const {
  constexpr std::string_view bearer = "Bearer ";
  // The scheme is matched without regard to case, and the token after it is trimmed of spaces and
  // tabs before comparison.
  if (authorization.size() > bearer.size() && iequals(authorization.substr(0, bearer.size()), bearer) &&
      token_matches(trim(authorization.substr(bearer.size())))) {
    return true;
  }
  const std::string name = cookie_name();
  while (!cookies.empty()) {
    std::size_t semi = cookies.find(';');
    std::string_view pair = trim(cookies.substr(0, semi));
    cookies = semi == std::string_view::npos ? std::string_view{} : cookies.substr(semi + 1);
    std::size_t eq = pair.find('=');
    // Pairs without '=' are skipped, and every pair carrying the port's name is tried, so a stale
    // duplicate does not hide the right one.
    if (eq == std::string_view::npos) continue;
    if (trim(pair.substr(0, eq)) == name && token_matches(trim(pair.substr(eq + 1)))) return true;
  }
  return false;
}

std::string SecurityPolicy::cookie_name() const { return "fennlow-token-" + std::to_string(port_); }

std::string SecurityPolicy::set_cookie_value() const {
  // Path=/ sends the cookie with every route, and HttpOnly keeps page scripts from reading it.
  return cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict";
}

}  // namespace fennlow::ipc
