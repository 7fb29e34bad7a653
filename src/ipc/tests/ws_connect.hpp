// Opening the page's WebSocket in the transport tests.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cstdint>
#include <string>

#include "test_client.hpp"

namespace fennlow::ipc::testing {

using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

// The page's WebSocket: connected to 127.0.0.1:<port> and upgraded at "/ws"
// on construction, with `host` as the Host header and `headers`
// (authorization, cookie, origin ...) on the upgrade request. Throws what
// Beast throws when either step fails.
struct PageSocket {
  PageSocket(std::uint16_t port, const std::string& host, const Headers& headers) {
    namespace net = boost::asio;
    ws.next_layer().connect({net::ip::make_address_v4("127.0.0.1"), port});
    ws.set_option(boost::beast::websocket::stream_base::decorator([headers](auto& req) {
      for (const auto& [name, value] : headers) req.set(name, value);
    }));
    ws.handshake(host, "/ws");
  }

  boost::asio::io_context ioc;
  WebSocket ws{ioc};
};

}  // namespace fennlow::ipc::testing
