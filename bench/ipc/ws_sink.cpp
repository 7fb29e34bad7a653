// The transport benchmarks' floors, in a process of their own like the host:
// a bare WebSocket server (Beast, the textbook loop: read a message into one
// reused buffer, answer "ok") and a raw TCP sink (a u32 LE length, that many
// bytes read with 4 MiB reads into one reused buffer, then a one-byte
// answer). Nothing is done with the bytes. Any origin may connect (the
// browser benchmark opens the socket from the host's page).
//
//   bench_ws_sink        prints "tcp <port> ws <port>" and serves until its
//                        standard input closes
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;

bool read_exactly(int fd, void* to, std::size_t size) {
  auto* p = static_cast<char*>(to);
  while (size > 0) {
    const ssize_t n = recv(fd, p, size, 0);
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void tcp_connection(int fd) {
  std::vector<char> buf(4 << 20);
  for (;;) {
    unsigned char len[4];
    if (!read_exactly(fd, len, 4)) break;
    std::size_t left = len[0] | (len[1] << 8) | (len[2] << 16) | (static_cast<std::size_t>(len[3]) << 24);
    while (left > 0) {
      const ssize_t n = recv(fd, buf.data(), std::min(left, buf.size()), 0);
      if (n <= 0) return (void)close(fd);
      left -= static_cast<std::size_t>(n);
    }
    if (send(fd, "k", 1, MSG_NOSIGNAL) != 1) break;
  }
  close(fd);
}

void ws_connection(tcp::socket socket) {
  try {
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    ws.read_message_max(512u << 20);
    ws.accept();
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      buffer.consume(buffer.size());
      ws.text(true);
      ws.write(net::buffer("ok", 2));
    }
  } catch (const std::exception&) {
    // the client went away
  }
}

}  // namespace

int main() {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 8) != 0) return 1;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

  net::io_context ioc;
  tcp::acceptor acceptor(ioc, {net::ip::make_address_v4("127.0.0.1"), 0});
  std::printf("tcp %u ws %u\n", ntohs(addr.sin_port), acceptor.local_endpoint().port());
  std::fflush(stdout);

  std::thread([listener] {
    for (;;) {
      const int c = accept(listener, nullptr, nullptr);
      if (c < 0) return;
      int one = 1;
      setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::thread(tcp_connection, c).detach();
    }
  }).detach();
  std::thread([&acceptor] {
    for (;;) {
      beast::error_code ec;
      tcp::socket s = acceptor.accept(ec);
      if (ec) return;
      s.set_option(tcp::no_delay(true), ec);
      std::thread(ws_connection, std::move(s)).detach();
    }
  }).detach();

  // Serves until the benchmark that started it closes our input.
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
