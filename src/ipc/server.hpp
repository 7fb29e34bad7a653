// The loopback server that carries commands, events and local media between
// the pages and the host. Beast stays inside server.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/result.hpp"

namespace fennlow {
class Dispatcher;
class EventBus;
class PathGrants;
}

namespace fennlow::ipc {

// What one connection may cost. The defaults suit the page; tests shorten
// the times.
struct ServerLimits {
  // The largest call body (HTTP body or socket message). Larger ones are
  // refused with 413 before a byte of the body is read. The default takes a
  // 4K RGBA frame (33 MB) in the binary call form and also as a JSON
  // integer array (~120 MB). FENNLOW_MAX_CALL_BODY_MB overrides it.
  std::uint64_t max_call_body = 256ull << 20;
  // A request head above this gets 431.
  std::size_t max_header_bytes = 32 * 1024;
  // From the first byte of a request until its head is complete.
  std::chrono::milliseconds header_timeout{15000};
  // A keep-alive connection waiting for its next request, and a body or an
  // answer that makes no progress.
  std::chrono::milliseconds idle_timeout{60000};
  // Open connections (HTTP, event streams and sockets). A connection counts
  // as authenticated once a request on it carried the token (sockets and
  // event streams always have); until then it may hold at most
  // `max_unauthenticated` places, so the rest stay free for the page. A new
  // connection that finds no place closes the oldest unauthenticated one;
  // when every place is authenticated, it is closed at once.
  std::size_t max_connections = 128;
  std::size_t max_unauthenticated = 64;
  // An unauthenticated connection must complete a request head within this
  // (from its start or from the end of its last answer), else it is closed.
  std::chrono::milliseconds auth_timeout{4000};
  // Answers and events waiting behind the one being written to a socket or
  // event stream. A client that stops reading would otherwise make them
  // pile up without end: past this the connection is closed. One message,
  // however large, is always taken when nothing else waits.
  std::size_t max_write_queue = 64u << 20;
  // Pause of the accept loop when the process is out of descriptors.
  std::chrono::milliseconds accept_backoff{200};
};

struct ServerOptions {
  std::uint16_t port = 0;   // 0: any free port
  std::string token;        // empty: a fresh random 256-bit token
  ServerLimits limits;
  // What /local may serve; anything else answers 403 with the reason.
  // Null: every regular file (tools and tests that serve their own files).
  std::shared_ptr<const PathGrants> local_grants;
};

class Server {
 public:
  Server(ServerOptions options, Dispatcher& dispatcher, EventBus& events);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds 127.0.0.1 and starts the ipc-io thread. Fails when the port
  // cannot be bound.
  Result<void> start();
  void stop();

  std::uint16_t port() const;
  const std::string& token() const;
  // http://127.0.0.1:<port>/?token=<token>: the address a window opens.
  std::string page_url() const;
  // Accept calls that failed (for example for want of descriptors).
  std::uint64_t failed_accepts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fennlow::ipc
