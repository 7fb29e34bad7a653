#include "ipc/server.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <nlohmann/json.hpp>
#include <thread>

#include "ipc/call_support.hpp"
#include "ipc/server_context.hpp"
#include "lib/log/log.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/thread_name.hpp"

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
  std::atomic<std::uint64_t> failed_accepts{0};
  std::unique_ptr<net::steady_timer> backoff;

  void accept() {
    acceptor->async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
        ++failed_accepts;
        // Out of descriptors: the connection stays queued and every retry
        // would fail at once, spinning a core. Wait for descriptors to free.
        if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
            ec == net::error::no_memory) {
          backoff->expires_after(ctx->limits.accept_backoff);
          backoff->async_wait([this](boost::system::error_code wait_ec) {
            if (!wait_ec) accept();
          });
          return;
        }
        return accept();  // a connection that failed on its own
      }
      if (!ctx->make_room()) {
        boost::system::error_code ignored;
        socket.close(ignored);
        return accept();
      }
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      start_http_session(ctx, std::move(socket));
      accept();
    });
  }
};

namespace {
// FENNLOW_MAX_CALL_BODY_MB=<n> sets the call body limit.
ServerLimits with_environment(ServerLimits limits) {
  if (const char* mb = std::getenv("FENNLOW_MAX_CALL_BODY_MB")) {
    char* end = nullptr;
    unsigned long long n = std::strtoull(mb, &end, 10);
    if (end != mb && *end == '\0' && n > 0 && n < (1ull << 20)) limits.max_call_body = n << 20;
  }
  return limits;
}
}  // namespace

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
  s.ctx = std::make_shared<ServerContext>(s.dispatcher, s.events, s.token, s.port, with_environment(s.options.limits),
                                          s.options.local_grants);
  s.acceptor = std::make_unique<tcp::acceptor>(s.ctx->ioc, endpoint.protocol(), probe.release());
  s.backoff = std::make_unique<net::steady_timer>(s.ctx->ioc);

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
    platform::set_thread_name("ipc-io");
    // Sessions answer bad input themselves; anything that still escapes a
    // handler ends only that handler (and with it its connection), never
    // the server.
    for (;;) {
      try {
        ctx->ioc.run();
        break;
      } catch (const std::exception& e) {
        log::Logger{"IPC"}.error(std::string("连接处理异常: ") + e.what());
      } catch (...) {
        log::Logger{"IPC"}.error("连接处理异常");
      }
    }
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
    s.backoff->cancel();
    s.ctx->close_all();
  });
  s.work.reset();
  s.io_thread.join();
  s.acceptor.reset();
  s.backoff.reset();
  s.ctx.reset();
}

std::uint16_t Server::port() const { return impl_->port; }
const std::string& Server::token() const { return impl_->token; }
std::uint64_t Server::failed_accepts() const { return impl_->failed_accepts.load(); }
std::string Server::page_url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + "/?token=" + impl_->token;
}

}  // namespace fennlow::ipc
