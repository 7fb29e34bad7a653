// The page's socket: calls with ids, page events, and host events pushed.
//
// Page -> host
//   text    "<header>\n<body>"   header {"id": n, "cmd": name} with the
//                                argument object as body, or {"emit": name}
//                                with the event payload as body (may be empty)
//   binary  envelope (envelope.hpp) whose JSON part is "<header>\n<arguments>"
// Host -> page
//   text    {"id": n, "ok": value} | {"id": n, "err": text}
//           {"event": name, "payload": value}
//   binary  u32 LE header length, header {"id": n}, then the raw bytes of a
//           byte answer
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <nlohmann/json.hpp>

#include "ipc/byte_array_extractor.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/envelope.hpp"
#include "ipc/server_context.hpp"
#include "ipc/websocket_session.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"

namespace fennlow::ipc {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

struct Outgoing {
  std::string text;                                           // text frame, or the binary header
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;     // set for binary frames
};

class WebSocketSession : public Session, public std::enable_shared_from_this<WebSocketSession> {
 public:
  WebSocketSession(std::shared_ptr<ServerContext> ctx, tcp::socket socket)
      : ctx_(std::move(ctx)), ws_(std::move(socket)) {}

  void run(http::request<http::empty_body> req) {
    // Ping an idle page (browsers answer by themselves) instead of dropping it.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.read_message_max(2ull << 30);
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
      self->ctx_->track(self);
      self->ctx_->subscribe(self);
      self->read();
    });
  }

  void close() override {
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
  }

  void deliver_event(const std::shared_ptr<const std::string>& message) override {
    queue(Outgoing{*message, nullptr});
  }

 private:
  void read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->on_message();
      self->in_.consume(self->in_.size());
      self->read();
    });
  }

  void on_message() {
    const char* data = static_cast<const char*>(in_.cdata().data());
    const std::size_t size = in_.size();
    if (ws_.got_text()) {
      std::string_view text(data, size);
      std::size_t nl = text.find('\n');
      Json header = Json::parse(text.substr(0, nl), nullptr, false);
      if (!header.is_object()) return;  // not a message of ours
      std::string_view body = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
      if (header.contains("emit")) return on_emit(header, body);
      CallInput input;
      const std::string name = header.value("cmd", "");
      ByteArrayExtractor scan(byte_paths(ctx_->dispatcher.find(name)));
      scan.reserve(body.size());
      scan.feed(body);
      scan.finish();
      auto args = parse_args(scan.text());
      if (!args) return answer_error(header["id"], args.error());
      input.args = std::move(*args);
      input.attachments.blobs = std::move(scan.blobs());
      return call(header["id"], name, std::move(input));
    }
    EnvelopeDecoder env;
    env.set_expected_size(size);
    env.feed(data, size);
    if (!env.finish()) return;
    std::string_view json = env.json();
    std::size_t nl = json.find('\n');
    Json header = Json::parse(json.substr(0, nl), nullptr, false);
    if (!header.is_object() || nl == std::string_view::npos) return;
    CallInput input;
    auto args = parse_args(std::string(json.substr(nl + 1)));
    if (!args) return answer_error(header["id"], args.error());
    input.args = std::move(*args);
    input.attachments.blobs = std::move(env.blobs());
    call(header["id"], header.value("cmd", ""), std::move(input));
  }

  void on_emit(const Json& header, std::string_view body) {
    if (!header["emit"].is_string()) return;
    Json payload;
    if (body.find_first_not_of(" \t\r\n") != std::string_view::npos) {
      payload = Json::parse(body, nullptr, false);
      if (payload.is_discarded()) return;
    }
    ctx_->events.emit_from_page(header["emit"].get<std::string>(), payload);
  }

  void call(const Json& id, const std::string& name, CallInput input) {
    auto self = shared_from_this();
    std::string id_text = dump_json(id);
    bool known = ctx_->dispatcher.dispatch(name, std::move(input), [self, id_text](CommandResult result) {
      auto shared = std::make_shared<CommandResult>(std::move(result));
      self->ctx_->post_from_any_thread([self, id_text, shared] { self->answer(id_text, std::move(*shared)); });
    });
    if (!known) answer_error(id, unknown_command_text(name));
  }

  void answer(const std::string& id_text, CommandResult result) {
    if (result.is_error()) {
      return queue(Outgoing{"{\"id\":" + id_text + ",\"err\":" + dump_json(Json(result.error_text())) + "}", nullptr});
    }
    if (result.is_bytes()) {
      std::string header = "{\"id\":" + id_text + "}";
      std::string frame_head;
      for (int i = 0; i < 4; ++i) frame_head += static_cast<char>((header.size() >> (8 * i)) & 0xff);
      frame_head += header;
      return queue(Outgoing{std::move(frame_head),
                            std::make_shared<const std::vector<std::uint8_t>>(std::move(result.bytes()))});
    }
    queue(Outgoing{"{\"id\":" + id_text + ",\"ok\":" + dump_json(result.json()) + "}", nullptr});
  }

  void answer_error(const Json& id, const std::string& text) {
    if (id.is_null()) return;
    queue(Outgoing{"{\"id\":" + dump_json(id) + ",\"err\":" + dump_json(Json(text)) + "}", nullptr});
  }

  void queue(Outgoing out) {
    out_.push_back(std::move(out));
    if (out_.size() == 1) write();
  }

  void write() {
    Outgoing& o = out_.front();
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->out_.clear();
        return self->close();
      }
      self->out_.pop_front();
      if (!self->out_.empty()) self->write();
    };
    if (o.bytes) {
      ws_.binary(true);
      std::array<net::const_buffer, 2> parts{net::buffer(o.text), net::buffer(*o.bytes)};
      ws_.async_write(parts, std::move(done));
    } else {
      ws_.text(true);
      ws_.async_write(net::buffer(o.text), std::move(done));
    }
  }

  std::shared_ptr<ServerContext> ctx_;  // first: outlives the socket
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer in_;
  std::deque<Outgoing> out_;
};

}  // namespace

void start_websocket_session(const std::shared_ptr<ServerContext>& ctx, tcp::socket socket,
                             http::request<http::empty_body> req) {
  std::make_shared<WebSocketSession>(ctx, std::move(socket))->run(std::move(req));
}

}  // namespace fennlow::ipc
