// Boost.Beast stays in this file. Each exchange runs its own io_context on
// the calling thread, so a deadline covers connect, write and read alike.
#include "python/manager/gateway_http.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace fennlow::python {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Every helper in this file talks only to the IPv4 loopback address; nothing here resolves a host
// name.
tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

}  // namespace

Result<GatewayResponse> gateway_request(const GatewayRequest& request) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  http::request<http::string_body> req{request.post ? http::verb::post : http::verb::get,
                                       request.target, 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(request.port));
  req.set(http::field::user_agent, "Fennlow");
  req.set(http::field::accept, "application/json");
  if (!request.token.empty()) req.set(http::field::authorization, "Bearer " + request.token);
  if (request.post) {
    req.set(http::field::content_type, "application/json");
    req.body() = request.body;
  }
  // prepare_payload derives the length headers from the body, so it has to come after the body is
  // assigned.
  req.prepare_payload();

  http::response_parser<http::string_body> parser;
  parser.body_limit(request.body_limit);
  beast::flat_buffer buffer;
  beast::error_code failure;

  // The stream's expiry covers every asynchronous operation started on it, so one deadline bounds
  // connect, write and read together, and a pending handler then sees beast::error::timeout. With
  // no timeout, expires_never clears any expiry.
  if (request.timeout) {
    stream.expires_after(*request.timeout);
  } else {
    stream.expires_never();
  }
  bool gave_up = false;
  asio::steady_timer check(io);
  // The liveness timer re-arms itself after each positive answer. A negative answer sets gave_up
  // and cancels the stream, so the pending operation ends with operation_aborted and the exchange
  // stops.
  std::function<void()> arm = [&] {
    check.expires_after(request.check_every);
    check.async_wait([&](beast::error_code ec) {
      // An error here is the cancel issued once the exchange has finished, not an expiry.
      if (ec) return;
      if (request.still_alive()) return arm();
      gave_up = true;
      stream.cancel();
    });
  };
  if (request.still_alive) arm();
  // Every completion path cancels the check timer, which leaves io with no pending work so run()
  // returns; without that cancel, run() would keep waiting on the timer.
  stream.async_connect(loopback(request.port), [&](beast::error_code ec) {
    if (ec) {
      failure = ec;
      check.cancel();
      return;
    }
    http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
      if (ec) {
        failure = ec;
        check.cancel();
        return;
      }
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
        failure = ec;
        check.cancel();
      });
    });
  });
  // run() blocks this thread until the exchange finishes, fails or is cancelled.
  io.run();
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  // gave_up is tested before failure, because a cancelled exchange also leaves failure set to
  // operation_aborted.
  if (gave_up) return Error{request.check_failed};
  if (failure) {
    if (failure == beast::error::timeout) return Error{"operation timed out"};
    return Error{failure.message()};
  }
  auto res = parser.release();
  return GatewayResponse{static_cast<int>(res.result_int()), std::move(res.body())};
}

// Connects and drops the connection again; a refused connection and one still pending at the
// deadline both give false.
bool port_answers(std::uint16_t port, std::chrono::milliseconds timeout) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(timeout);
  bool ok = false;
  stream.async_connect(loopback(port), [&](beast::error_code ec) { ok = !ec; });
  io.run();
  return ok;
}

// The acceptor closes when it leaves scope, so the port is only probed, not held.
bool port_free(std::uint16_t port) {
  asio::io_context io;
  tcp::acceptor acceptor(io);
  beast::error_code ec;
  acceptor.open(tcp::v4(), ec);
  if (ec) return false;
  acceptor.bind(loopback(port), ec);
  if (ec) return false;
  acceptor.listen(128, ec);
  return !ec;
}

}  // namespace fennlow::python
