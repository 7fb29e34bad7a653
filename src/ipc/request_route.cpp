/*
 * Decides what the loopback server does with a request from its head alone. The checks run in a
 * fixed order: Host count, then Host and Origin, then unprotected GET/HEAD assets and the POST
 * /auth exchange, then Sec-Fetch-Site and the token, and only after those the protected routes. A
 * refusal carries a status and text, and every other route carries a name built from the path or
 * query.
 */
#include "ipc/request_route.hpp"

namespace fennlow::ipc {

namespace {

Route refuse(int status, std::string text) { return Route{RouteKind::Refuse, status, std::move(text), {}}; }
Route to(RouteKind kind, std::string name = {}) { return Route{kind, 0, {}, std::move(name)}; }

// Returns the first pair whose undecoded key equals name, with its value decoded. A bare key such
// as "path" gives an empty string, and a missing key gives nullopt.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string url_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '%' without two hex digits after it is copied as is, so "100%" stays "100%", while "%2F"
    // becomes '/'.
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

Route route_request(const RequestHead& head, const SecurityPolicy& policy) {
  // Two Host headers could show the gate one and a proxy or a later reader
  // the other.
  if (head.host_count != 1) return refuse(400, "request refused: exactly one Host header is required");
  // The gate: nothing below runs for a refused request.
  if (!policy.host_allowed(head.host) || !policy.origin_allowed(head.origin)) {
    return refuse(403, "request refused: foreign host or origin");
  }

  const std::size_t q = head.target.find('?');
  const std::string_view path = head.target.substr(0, q);
  const std::string_view query = q == std::string_view::npos ? std::string_view{} : head.target.substr(q + 1);
  const std::string_view method = head.method;
  // HEAD counts as GET for assets and /local, but /events below accepts only GET.
  const bool get = method == "GET" || method == "HEAD";
  const bool post = method == "POST";

  // This must come before the token check below, which a page that does not yet hold the cookie
  // would fail.
  if (path == "/auth" && post) return to(RouteKind::Auth);
  const bool protected_path = path == "/ws" || path == "/events" || path == "/local" || starts_with(path, "/ipc/") ||
                              starts_with(path, "/emit/");
  // Asset paths are passed on undecoded, and "/" is served as "/index.html". Other methods on
  // unprotected paths fall through to the checks and end in a refusal or 404.
  if (get && !protected_path) return to(RouteKind::Asset, std::string(path == "/" ? "/index.html" : path));

  // Browsers send the session cookie from every page of the same site,
  // which includes pages on other loopback ports. Their fetches say so.
  if (head.sec_fetch_site && *head.sec_fetch_site != "same-origin" && *head.sec_fetch_site != "none") {
    return refuse(403, "request refused: cross-site request");
  }
  if (!policy.authorized(head.authorization, head.cookie)) {
    return refuse(403, "request refused: missing or wrong token");
  }

  if (path == "/ws" && head.websocket_upgrade) return to(RouteKind::WebSocket);
  if (path == "/events" && method == "GET") return to(RouteKind::Events);
  if (path == "/local" && get) {
    // The first "path" value wins, and query_param has already decoded it, so "%2F" arrives as
    // '/'.
    std::string file = query_param(query, "path").value_or("");
    if (file.empty()) return refuse(400, "missing path");
    return to(RouteKind::Local, std::move(file));
  }
  // Call names are the raw text after "/ipc/", while Emit names after "/emit/" are decoded, with
  // '+' becoming a space.
  if (post && starts_with(path, "/ipc/")) return to(RouteKind::Call, std::string(path.substr(5)));
  if (post && starts_with(path, "/emit/")) return to(RouteKind::Emit, url_decode(path.substr(6)));
  return refuse(404, "not found");
}

}  // namespace fennlow::ipc
