// The WebSocket connection of a page (internal to src/ipc).
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <memory>

namespace fennlow::ipc {

struct ServerContext;

void start_websocket_session(const std::shared_ptr<ServerContext>& ctx, boost::asio::ip::tcp::socket socket,
                             boost::beast::http::request<boost::beast::http::empty_body> req);

}  // namespace fennlow::ipc
