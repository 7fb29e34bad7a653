// The page's socket: calls with ids, page events, and host events pushed.
//
// Page -> host
//   text    "<header>\n<body>"   header {"id": n, "cmd": name} with the
//                                argument object as body, or {"emit": name}
//                                with the event payload as body (may be empty)
//   binary  envelope (envelope.hpp) whose JSON part is "<header>\n<arguments>"
// Host -> page
//   text    {"id": n, "ok": value} | {"id": n, "err": text, "code": kind}
//           (kind: error_code() of the error's ErrorKind, "cancelled" ...)
//           {"event": name, "payload": value}
//   binary  u32 LE header length, header {"id": n}, then the raw bytes of a
//           byte answer
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <deque>
#include <nlohmann/json.hpp>

#include "ipc/body_decoder.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/server_context.hpp"
#include "ipc/websocket_session.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/log/log.hpp"
#include "lib/runtime/events.hpp"
#include "lib/commands/command.hpp"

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
  // Reached only through an upgrade that carried the token.
  WebSocketSession(std::shared_ptr<ServerContext> ctx, tcp::socket socket)
      : ctx_(std::move(ctx)), ws_(std::move(socket)) {
    authenticated = true;
  }

  void run(http::request<http::empty_body> req) {
    // Ping an idle page (browsers answer by themselves) instead of dropping it.
    auto timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    // A message carries one call body plus its small header line.
    ws_.read_message_max(ctx_->limits.max_call_body + 64 * 1024);
    ctx_->track(shared_from_this());
    ws_.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return;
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
      try {
        self->on_message();
      } catch (const std::bad_alloc&) {
        // A message too large to decode in the memory left: drop it.
      }
      self->in_.consume(self->in_.size());
      self->read();
    });
  }

  // A message that is not ours (no header object, a header without a string
  // command or event name) is answered with an error when it has an id and
  // dropped otherwise; nothing a page sends can end the session.
  void on_message() {
    const std::string_view data(static_cast<const char*>(in_.cdata().data()), in_.size());
    if (ws_.got_text()) {
      const std::size_t nl = data.find('\n');
      const std::string_view body = nl == std::string_view::npos ? std::string_view{} : data.substr(nl + 1);
      return on_call(data.substr(0, nl), [&](const std::string& name) {
        return decode_body(BodyForm::Json, body, byte_paths(ctx_->dispatcher.find(name)));
      });
    }
    // Binary: the envelope's JSON part is "<header>\n<arguments>".
    auto decoded = decode_body(BodyForm::Envelope, data);
    if (!decoded) return;
    const std::size_t nl = decoded->json.find('\n');
    if (nl == std::string::npos) return;
    const std::string header = decoded->json.substr(0, nl);
    decoded->json.erase(0, nl + 1);
    on_call(header, [&](const std::string&) { return std::move(decoded); });
  }

  template <class DecodeBody>
  void on_call(std::string_view header_text, DecodeBody&& decode) {
    auto header = parse_message_json(header_text);
    if (!header || !header->is_object()) return;  // not a message of ours
    const Json id = header->contains("id") ? (*header)["id"] : Json();
    if (header->contains("emit")) return on_emit(*header, decode(""));
    auto cmd = header->find("cmd");
    if (cmd == header->end() || !cmd->is_string()) return answer_error(id, Error{"invalid message: cmd must be a string", ErrorKind::InvalidArgument});
    const std::string name = cmd->get<std::string>();
    if (!ctx_->dispatcher.find(name)) return answer_error(id, Error{unknown_command_text(name), ErrorKind::NotFound});
    Result<DecodedBody> body = decode(name);
    if (!body) return answer_error(id, invalid(body.failure()));
    auto input = to_call_input(std::move(*body));
    if (!input) return answer_error(id, invalid(input.failure()));
    call(id, name, std::move(*input));
  }

  void on_emit(const Json& header, Result<DecodedBody> body) {
    const Json& name = header["emit"];
    if (!name.is_string() || !body || body->raw) return;
    auto payload = parse_message_json(body->json);
    if (!payload) return;
    ctx_->events.emit_from_page(name.get<std::string>(), *payload);
  }

  void call(const Json& id, const std::string& name, CallInput input) {
    auto self = shared_from_this();
    std::string id_text = dump_json(id);
    bool known = ctx_->dispatcher.dispatch(name, std::move(input), [self, id_text](CommandResult result) {
      auto shared = std::make_shared<CommandResult>(std::move(result));
      self->ctx_->post_from_any_thread([self, id_text, shared] { self->answer(id_text, std::move(*shared)); });
    });
    if (!known) answer_error(id, Error{unknown_command_text(name), ErrorKind::NotFound});
  }

  void answer(const std::string& id_text, CommandResult result) {
    if (result.is_error()) return queue(Outgoing{error_frame(id_text, result.error_text(), result.error_kind()), nullptr});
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

  // A call whose body could not be read: the caller's fault.
  static Error invalid(const Error& e) { return Error{e.text, ErrorKind::InvalidArgument}; }

  static std::string error_frame(const std::string& id_text, const std::string& text, ErrorKind kind) {
    return "{\"id\":" + id_text + ",\"err\":" + dump_json(Json(text)) + ",\"code\":\"" + fennlow::error_code(kind) + "\"}";
  }

  void answer_error(const Json& id, const Error& e) {
    if (id.is_null()) return;
    queue(Outgoing{error_frame(dump_json(id), e.text, e.kind), nullptr});
  }

  static std::size_t size_of(const Outgoing& o) { return o.text.size() + (o.bytes ? o.bytes->size() : 0); }

  void queue(Outgoing out) {
    if (closing_) return;
    const std::size_t size = size_of(out);
    if (out_.size() >= 2 && waiting_bytes_ + size > ctx_->limits.max_write_queue) {
      log::Logger{"IPC"}.warn("页面连接未读取应答，待发送数据超过 " +
                              std::to_string(ctx_->limits.max_write_queue >> 20) + " MiB，已关闭连接");
      closing_ = true;
      out_.clear();
      waiting_bytes_ = 0;
      return close();
    }
    out_.push_back(std::move(out));
    if (out_.size() == 1) return write();
    waiting_bytes_ += size;
  }

  void write() {
    Outgoing& o = out_.front();
    auto done = [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) {
        self->out_.clear();
        self->waiting_bytes_ = 0;
        return self->close();
      }
      self->out_.pop_front();
      if (!self->out_.empty()) {
        self->waiting_bytes_ -= size_of(self->out_.front());
        self->write();
      }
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
  std::size_t waiting_bytes_ = 0;  // of out_ behind the front
  bool closing_ = false;
};

}  // namespace

void start_websocket_session(const std::shared_ptr<ServerContext>& ctx, tcp::socket socket,
                             http::request<http::empty_body> req) {
  std::make_shared<WebSocketSession>(ctx, std::move(socket))->run(std::move(req));
}

}  // namespace fennlow::ipc
