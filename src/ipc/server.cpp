#include "ipc/server.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "ipc/call_support.hpp"
#include "ipc/server_context.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"

namespace fennlow::ipc {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Server::Impl {
  Impl(ServerOptions o, Dispatcher& d, EventBus& e) : options(std::move(o)), dispatcher(d), events(e) {}

  ServerOptions options;
  Dispatcher& dispatcher;
  EventBus& events;
  std::shared_ptr<ServerContext> ctx;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<net::executor_work_guard<net::io_context::executor_type>> work;
  std::thread io_thread;
  std::uint16_t port = 0;
  std::string token;
  int sink_id = 0;
  bool running = false;

  void accept() {
    acceptor->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
        return accept();  // a failed accept (e.g. out of descriptors) must not stop the server
      }
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      start_http_session(ctx, std::move(socket));
      accept();
    });
  }
};

Server::Server(ServerOptions options, Dispatcher& dispatcher, EventBus& events)
    : impl_(std::make_unique<Impl>(std::move(options), dispatcher, events)) {}

Server::~Server() { stop(); }

Result<void> Server::start() {
  if (impl_->running) return {};
  Impl& s = *impl_;
  try {
    s.token = s.options.token.empty() ? random_token() : s.options.token;
  } catch (const std::exception& e) {
    return Error{e.what()};
  }

  // The port is known only after binding, and the security policy needs it;
  // bind on a scratch io_context first, then move the socket over.
  auto ctx_probe = std::make_unique<net::io_context>(1);
  boost::system::error_code ec;
  tcp::acceptor probe(*ctx_probe);
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), s.options.port);
  probe.open(endpoint.protocol(), ec);
  if (!ec) probe.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) probe.bind(endpoint, ec);
  if (!ec) probe.listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Error{"127.0.0.1:" + std::to_string(s.options.port) + ": " + ec.message()};
  s.port = probe.local_endpoint().port();
  s.ctx = std::make_shared<ServerContext>(s.dispatcher, s.events, s.token, s.port);
  s.acceptor = std::make_unique<tcp::acceptor>(s.ctx->ioc, endpoint.protocol(), probe.release());

  // Host events fan out to every subscribed page on the io thread.
  std::weak_ptr<ServerContext> weak = s.ctx;
  s.sink_id = s.events.add_page_sink([weak](const std::string& event, const Json& payload) {
    auto ctx = weak.lock();
    if (!ctx) return;
    auto message = std::make_shared<const std::string>("{\"event\":" + dump_json(Json(event)) +
                                                       ",\"payload\":" + dump_json(payload) + "}");
    ctx->post_from_any_thread([ctx, message] { ctx->publish(message); });
  });

  s.work = std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(s.ctx->ioc.get_executor());
  s.accept();
  s.io_thread = std::thread([ctx = s.ctx] {
    set_thread_name("ipc-io");
    ctx->ioc.run();
  });
  s.running = true;
  return {};
}

void Server::stop() {
  Impl& s = *impl_;
  if (!s.running) return;
  s.running = false;
  s.events.remove_page_sink(s.sink_id);
  // No answer is handed back after this point; then every connection is
  // closed and the io thread runs out of work.
  s.ctx->mark_stopped();
  net::post(s.ctx->ioc, [&s] {
    boost::system::error_code ec;
    s.acceptor->close(ec);
    s.ctx->close_all();
  });
  s.work.reset();
  s.io_thread.join();
  s.acceptor.reset();
  s.ctx.reset();
}

std::uint16_t Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::string Server::page_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

}  // namespace fennlow::ipc
