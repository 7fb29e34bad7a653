// What the server does with a request, decided from its head alone: the
// security gate (Host, Origin, Sec-Fetch-Site, token) and the routing. A
// plain function of the decoded request, so every refusal and route can be
// checked without a socket; http_session.cpp carries the decision out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ipc/security.hpp"

namespace fennlow::ipc {

// The parts of a request head the decision reads. Absent headers are
// nullopt (an empty header is not the same as none).
struct RequestHead {
  std::string_view method;  // "GET", "POST", ...
  std::string_view target;  // path and query, as sent
  std::size_t host_count = 1;
  std::string_view host;
  std::optional<std::string_view> origin;
  std::optional<std::string_view> sec_fetch_site;
  std::string_view authorization;
  std::string_view cookie;
  bool websocket_upgrade = false;
};

enum class RouteKind {
  Refuse,     // answer `status` with `text` and close, body unread
  Asset,      // `name`: the asset path
  Auth,       // token exchange
  WebSocket,  // upgrade to the page's socket
  Events,     // server-sent events
  Local,      // `name`: the local file path (decoded)
  Call,       // `name`: the command
  Emit,       // `name`: the page event (decoded)
};

struct Route {
  RouteKind kind = RouteKind::Refuse;
  int status = 0;
  std::string text;
  std::string name;
};

Route route_request(const RequestHead& head, const SecurityPolicy& policy);

// Decodes %XX and '+' in a query value or path segment.
std::string url_decode(std::string_view s);

}  // namespace fennlow::ipc
