// Who may talk to the loopback server. Modelled on how notebook servers
// guard their loopback port:
//   - a random 256-bit token per launch, handed to the page in its URL and
//     exchanged for an HttpOnly, SameSite=Strict cookie;
//   - every call, event stream and local-file request carries that cookie or
//     "Authorization: Bearer <token>";
//   - a Host other than 127.0.0.1/localhost with our port (DNS rebinding) or
//     an Origin other than our own (another site in a browser) is refused
//     before anything else happens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fennlow::ipc {

// 64 hex digits from the system's random source.
std::string random_token();

class SecurityPolicy {
 public:
  SecurityPolicy(std::string token, std::uint16_t port);

  bool host_allowed(std::string_view host) const;
  // `origin` is absent for requests that do not carry one (non-browser
  // clients, same-origin GETs).
  bool origin_allowed(std::optional<std::string_view> origin) const;
  // The Authorization and Cookie header values (empty when absent).
  bool authorized(std::string_view authorization, std::string_view cookies) const;
  // Only the token itself, compared in constant time.
  bool token_matches(std::string_view candidate) const;

  // The cookie is named after the port: browsers share cookies between
  // ports of one host, and two running instances must not overwrite each
  // other's.
  std::string cookie_name() const;
  std::string set_cookie_value() const;

  const std::string& token() const { return token_; }

 private:
  std::string token_;
  std::uint16_t port_;
};

}  // namespace fennlow::ipc
