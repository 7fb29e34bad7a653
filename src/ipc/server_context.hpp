// State shared by the server's sessions (internal to src/ipc). Everything
// here is touched on the ipc-io thread only, except `post_from_any_thread`.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/security.hpp"
#include "ipc/server.hpp"

namespace fennlow {
class Dispatcher;
class EventBus;
class PathGrants;
}  // namespace fennlow

namespace fennlow::ipc {

// A live connection the server may have to close at shutdown, and that may
// subscribe to host events.
class Session {
 public:
  virtual ~Session() = default;
  virtual void close() = 0;
  // One event as {"event": name, "payload": value}; only subscribers get it.
  virtual void deliver_event(const std::shared_ptr<const std::string>& message) { (void)message; }

  // A request on this connection carried the token (io thread only).
  bool authenticated = false;
  // Closed to make room for another connection.
  bool evicted = false;
};

struct ServerContext {
  ServerContext(Dispatcher& d, EventBus& e, std::string token, std::uint16_t port, ServerLimits l,
                std::shared_ptr<const PathGrants> g)
      : dispatcher(d), events(e), policy(std::move(token), port), limits(l), local_grants(std::move(g)) {}

  Dispatcher& dispatcher;
  EventBus& events;
  SecurityPolicy policy;
  const ServerLimits limits;
  const std::shared_ptr<const PathGrants> local_grants;  // null: no scope
  boost::asio::io_context ioc{1};

  void track(const std::shared_ptr<Session>& s);
  void subscribe(const std::shared_ptr<Session>& s);
  void publish(const std::shared_ptr<const std::string>& message);
  void close_all();
  // Connections still open.
  std::size_t live_sessions();
  // Makes room for one more connection (ServerLimits::max_connections),
  // closing the oldest unauthenticated ones as needed. False when every
  // place is held by an authenticated connection.
  bool make_room();

  // Runs `job` on the io thread unless the server has stopped, in which
  // case it is dropped. Safe from any thread; used to hand answers back.
  bool post_from_any_thread(std::function<void()> job);
  void mark_stopped();

 private:
  std::list<std::weak_ptr<Session>> sessions_;
  std::list<std::weak_ptr<Session>> subscribers_;
  std::mutex live_mu_;
  bool live_ = true;
};

// Entry points of the session kinds.
void start_http_session(const std::shared_ptr<ServerContext>& ctx, boost::asio::ip::tcp::socket socket);

}  // namespace fennlow::ipc
