// The loopback server that carries commands, events and local media between
// the pages and the host. Beast stays inside server.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/result.hpp"

namespace fennlow {
class Dispatcher;
class EventBus;
}

namespace fennlow::ipc {

struct ServerOptions {
  std::uint16_t port = 0;   // 0: any free port
  std::string token;        // empty: a fresh random 256-bit token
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

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fennlow::ipc
