// A small HTTP/1.1 client for the gateway on 127.0.0.1. It connects only to
// the loopback address at the given port, names it in Host, never follows
// redirects, uses no proxy and sends no cookie or Origin: exactly the
// headers given here and nothing else.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::python {

struct GatewayRequest {
  std::uint16_t port = 0;
  bool post = false;
  std::string target;  // "/task_status", "/plugins?force=true", ...
  std::string body;    // POST only; sent as application/json
  std::string token;   // sent as "Authorization: Bearer <token>" when set
  // Whole exchange, connect to last byte; nullopt: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  std::size_t body_limit = std::size_t(256) << 20;
  // Asked every `check_every` while the exchange runs; false ends it with
  // `check_failed` as the error.
  std::function<bool()> still_alive{};
  std::chrono::milliseconds check_every{5000};
  std::string check_failed = "no answer";
};

struct GatewayResponse {
  int status = 0;
  std::string body;
};

// Transport failures (refused, reset, timed out, malformed answer) are the
// error text.
Result<GatewayResponse> gateway_request(const GatewayRequest& request);

// Whether 127.0.0.1:<port> accepts a connection within `timeout`.
bool port_answers(std::uint16_t port, std::chrono::milliseconds timeout);
// Whether a listener could be opened on 127.0.0.1:<port> right now.
bool port_free(std::uint16_t port);

}  // namespace fennlow::python
