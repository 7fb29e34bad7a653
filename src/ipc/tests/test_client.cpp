/*
 * Gives the server tests blocking loopback clients, each with its own io_context. Client sends
 * HTTP/1.1 requests over one connection that it opens lazily, reuses while the server keeps it
 * alive, and reopens after a close. Response header names are lowercased on the way in.
 * EventStream opens /events by hand, reads the status line, skips the headers and the first
 * comment block, then hands out one blank-line-terminated block per next() call.
 */
#include "test_client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <algorithm>
#include <cctype>

namespace fennlow::ipc::testing {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {
// Header names are compared and stored lowercased, so callers look them up in lower case.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
}  // namespace

struct Client::Impl {
  net::io_context ioc;
  beast::tcp_stream stream{ioc};
  beast::flat_buffer buffer;
  std::uint16_t port;
  bool open = false;

  // Closes any earlier socket and clears leftover buffered bytes, so nothing from an old
  // connection leaks into the next response.
  void connect() {
    beast::error_code ec;
    stream.socket().close(ec);
    stream.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
    open = true;
    buffer.clear();
  }
};

Client::Client(std::uint16_t port) : impl_(std::make_unique<Impl>()) { impl_->port = port; }
Client::~Client() = default;
bool Client::connected() const { return impl_->open; }

Reply Client::request(const std::string& method, const std::string& target, const std::string& body,
                      const Headers& headers) {
  if (!impl_->open) impl_->connect();
  // The body is sent from the caller's string as it is (no copy per call).
  http::request<http::span_body<const char>> req{http::string_to_verb(method), target, 11};
  // The default Host is added only if the caller gave none, so tests can send a wrong Host or one
  // without a port.
  bool has_host = false;
  for (const auto& [k, v] : headers) has_host = has_host || lower(k) == "host";
  if (!has_host) req.set(http::field::host, "127.0.0.1:" + std::to_string(impl_->port));
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = {body.data(), body.size()};
  // A caller's "Transfer-Encoding: chunked" becomes real chunked framing. Otherwise
  // prepare_payload sets Content-Length from the body.
  if (req[http::field::transfer_encoding] == "chunked") {
    req.erase(http::field::transfer_encoding);
    req.chunked(true);
  } else {
    req.prepare_payload();
  }
  http::write(impl_->stream, req);

  http::response_parser<http::string_body> parser;
  // The body limit is 4 GiB (4 << 30), so large byte answers are not cut off by the parser's
  // default limit.
  parser.body_limit(std::uint64_t(4) << 30);
  // A HEAD answer carries a Content-Length but no body, so the parser must not wait for one.
  if (req.method() == http::verb::head) parser.skip(true);
  http::read(impl_->stream, impl_->buffer, parser);
  auto& res = parser.get();
  Reply out;
  out.status = static_cast<int>(res.result_int());
  out.body = std::move(res.body());
  for (const auto& f : res) out.headers[lower(std::string(f.name_string()))] = std::string(f.value());
  // Once the server declines keep-alive, the next request reconnects.
  if (!res.keep_alive()) {
    beast::error_code ec;
    impl_->stream.socket().close(ec);
    impl_->open = false;
  }
  return out;
}

struct EventStream::Impl {
  net::io_context ioc;
  tcp::socket socket{ioc};
  net::streambuf buf;
  int status = 0;
};

EventStream::EventStream(std::uint16_t port, const std::string& token) : impl_(std::make_unique<Impl>()) {
  impl_->socket.connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port));
  std::string req = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                    "\r\nAuthorization: Bearer " + token + "\r\nAccept: text/event-stream\r\n\r\n";
  net::write(impl_->socket, net::buffer(req));
  boost::system::error_code ec;
  net::read_until(impl_->socket, impl_->buf, "\r\n\r\n", ec);
  std::istream in(&impl_->buf);
  std::string line;
  std::getline(in, line);  // HTTP/1.1 200 OK
  // In "HTTP/1.1 200 OK" the code sits at characters 9-11. A shorter line leaves the status at 0.
  if (line.size() > 12) impl_->status = std::stoi(line.substr(9, 3));
  // Skips header lines up to the blank "\r" line. Bytes after it stay buffered for next().
  while (std::getline(in, line) && line != "\r") {
  }
  // Only a successful stream has the initial comment block to consume.
  if (impl_->status == 200) next(5000);  // the ": subscribed" comment
}

EventStream::~EventStream() = default;
int EventStream::status() const { return impl_->status; }

std::string EventStream::next(int timeout_ms) {
  // One SSE block ends with a blank line.
  for (;;) {
    // Buffered bytes are copied out to search for the block end. Only the found block is consumed.
    std::string have(net::buffers_begin(impl_->buf.data()), net::buffers_end(impl_->buf.data()));
    std::size_t end = have.find("\n\n");
    if (end != std::string::npos) {
      impl_->buf.consume(end + 2);
      std::string block = have.substr(0, end);
      // A data block is returned without its "data: " prefix. Any other block is returned whole.
      if (block.rfind("data: ", 0) == 0) return block.substr(6);
      if (block.rfind(":", 0) == 0) return block;  // comment
      return block;
    }
    pollfd p{impl_->socket.native_handle(), POLLIN, 0};
    // A timeout or poll error returns an empty string, as does a read error below. Each read takes
    // at most 64 KiB.
    if (::poll(&p, 1, timeout_ms) <= 0) return {};
    boost::system::error_code ec;
    std::size_t n = impl_->socket.read_some(impl_->buf.prepare(64 * 1024), ec);
    if (ec) return {};
    impl_->buf.commit(n);
  }
}

}  // namespace fennlow::ipc::testing
