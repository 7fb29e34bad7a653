// The page's socket: calls with ids, page events, and host events pushed.
//
// Page -> host
//   text    "<header>\n<body>"   header {"id": n, "cmd": name} with the
//                                argument object as body, or {"emit": name}
//                                with the event payload as body (may be empty)
//           header {"id": n, "cmd": name, "blobs": [size, ...]}: the call's
//                                attachments follow as that many binary
//                                messages of those sizes, referred to in the
//                                body as {"$blob": i} (the page's form: its
//                                bytes are sent as they are, never copied
//                                into one message)
//   binary  an attachment announced by the call before it, else an envelope
//           (envelope.hpp) whose JSON part is "<header>\n<arguments>"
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
#include <optional>
#include <nlohmann/json.hpp>

#include "ipc/body_decoder.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/server_context.hpp"
#include "ipc/websocket_session.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/log/log.hpp"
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
      self->chunk_.resize(kChunk);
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
  // Messages arrive piece by piece in `chunk_`, one buffer for the life of
  // the connection, small enough to stay in the cache while it is unmasked
  // and copied on: a text message is gathered in `text_`, the bytes of a
  // binary one go straight to where they belong (the attachment a call
  // announced, or an envelope decoder).
  static constexpr std::size_t kChunk = 256 * 1024;
  // Attachments a call may announce.
  static constexpr std::size_t kMaxAttachments = 1024;

  enum class Into { Text, Attachment, Envelope, Drop };

  // A call announced with {"blobs": [sizes]}: its attachments follow as
  // that many binary messages.
  struct AwaitingCall {
    Json id;
    std::string name;
    std::string args;
    std::vector<std::uint64_t> sizes;
    std::vector<Bytes> blobs;    // the complete ones, then the one arriving
    std::optional<Error> error;  // set: the rest is read and dropped, then answered
  };

  void read() {
    ws_.async_read_some(net::buffer(chunk_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->on_piece(n);
      self->read();
    });
  }

  void on_piece(std::size_t n) {
    const bool first = !in_message_;
    in_message_ = !ws_.is_message_done();
    const char* data = chunk_.data();
    try {
      if (first) start_message();
      switch (into_) {
        case Into::Text:
          // What the frame still declares, within the message limit.
          if (text_.capacity() < text_.size() + n) text_.reserve(text_.size() + n + frame_rest());
          text_.append(data, n);
          break;
        case Into::Attachment:
          add_to_attachment(data, n);
          break;
        case Into::Envelope:
          envelope_->feed(data, n);
          break;
        case Into::Drop:
          break;
      }
    } catch (const std::bad_alloc&) {
      // A message too large for the memory left: the rest of it is dropped.
      drop_message(Error{"out of memory reading the call"});
    }
    if (in_message_) return;
    try {
      end_message();
    } catch (const std::bad_alloc&) {
      // A message too large to decode in the memory left: dropped.
      text_.clear();
      envelope_.reset();
    }
  }

  std::size_t frame_rest() const { return ws_.is_message_done() ? 0 : ws_.read_size_hint(1); }

  void start_message() {
    if (ws_.got_text()) {
      // A call whose attachments never came is answered before the next.
      if (awaiting_) {
        answer_error(awaiting_->id, Error{"invalid message: the call's attachments did not follow it",
                                          ErrorKind::InvalidArgument});
        awaiting_.reset();
      }
      into_ = Into::Text;
      text_.clear();
      return;
    }
    if (awaiting_) {
      into_ = awaiting_->error ? Into::Drop : Into::Attachment;
      if (!awaiting_->error) awaiting_->blobs.emplace_back();
      return;
    }
    into_ = Into::Envelope;
    envelope_ = make_body_decoder(BodyForm::Envelope);
  }

  // Appends to the attachment arriving; never past what the call announced.
  void add_to_attachment(const char* data, std::size_t n) {
    const std::size_t index = awaiting_->blobs.size() - 1;
    Bytes& blob = awaiting_->blobs.back();
    const std::uint64_t announced = awaiting_->sizes[index];
    if (blob.size() + n > announced) {
      return drop_message(Error{"invalid message: attachment " + std::to_string(index) + " is longer than the " +
                                    std::to_string(announced) + " bytes announced",
                                ErrorKind::InvalidArgument});
    }
    // Room for the whole attachment once its bytes begin to arrive: the
    // size is within the call limit (checked when the call came), and the
    // pages the bytes do not reach cost no memory.
    if (blob.capacity() < announced) blob.reserve(static_cast<std::size_t>(announced));
    const auto* p = reinterpret_cast<const std::uint8_t*>(data);
    blob.insert(blob.end(), p, p + n);
  }

  // The rest of the message arriving is read and dropped; a call waiting for
  // it is answered with `e` once its attachments are through.
  void drop_message(Error e) {
    if (into_ == Into::Attachment && awaiting_) {
      dropped_ = awaiting_->blobs.size() - 1;  // this one counts when it ends
      awaiting_->error = std::move(e);
      awaiting_->blobs.clear();
    }
    if (into_ == Into::Text) text_.clear();
    envelope_.reset();
    into_ = Into::Drop;
  }

  void end_message() {
    switch (into_) {
      case Into::Text:
        on_text(text_);
        if (text_.capacity() > 4 * kChunk) std::string().swap(text_);
        break;
      case Into::Envelope: {
        auto decoded = envelope_->finish();
        envelope_.reset();
        if (decoded) on_envelope(std::move(*decoded));
        break;
      }
      case Into::Attachment:
      case Into::Drop:
        if (awaiting_) end_attachment();
        break;
    }
  }

  void end_attachment() {
    AwaitingCall& a = *awaiting_;
    std::size_t done = a.blobs.size();
    if (a.error) {
      done = ++dropped_;
    } else if (a.blobs.back().size() != a.sizes[done - 1]) {
      a.error = Error{"invalid message: attachment " + std::to_string(done - 1) + " has " +
                          std::to_string(a.blobs.back().size()) + " bytes, not the " +
                          std::to_string(a.sizes[done - 1]) + " announced",
                      ErrorKind::InvalidArgument};
      a.blobs.clear();
      dropped_ = done;
    }
    if (done < a.sizes.size()) return;
    AwaitingCall call = std::move(a);
    awaiting_.reset();
    if (call.error) return answer_error(call.id, *call.error);
    DecodedBody body;
    body.json = std::move(call.args);
    body.blobs = std::move(call.blobs);
    dispatch_body(call.id, call.name, std::move(body));
  }

  // A message that is not ours (no header object, a header without a string
  // command or event name) is answered with an error when it has an id and
  // dropped otherwise; nothing a page sends can end the session.
  void on_text(std::string_view data) {
    const std::size_t nl = data.find('\n');
    const std::string_view body = nl == std::string_view::npos ? std::string_view{} : data.substr(nl + 1);
    auto header = parse_message_json(data.substr(0, nl));
    if (!header || !header->is_object()) return;  // not a message of ours
    auto blobs = header->find("blobs");
    if (blobs == header->end() || header->contains("emit")) {
      return on_call(*header, [&](const std::string& name) {
        return decode_body(BodyForm::Json, body, byte_paths(ctx_->dispatcher.find(name)));
      });
    }
    // The call's attachments follow as binary messages; its argument text
    // refers to them as {"$blob": i}.
    const Json id = header->contains("id") ? (*header)["id"] : Json();
    auto sizes = announced_sizes(*blobs);
    if (!sizes) return answer_error(id, invalid(sizes.failure()));
    auto cmd = header->find("cmd");
    AwaitingCall call;
    call.id = id;
    call.sizes = std::move(*sizes);
    if (cmd == header->end() || !cmd->is_string()) {
      call.error = Error{"invalid message: cmd must be a string", ErrorKind::InvalidArgument};
    } else {
      call.name = cmd->get<std::string>();
      if (!ctx_->dispatcher.find(call.name)) call.error = Error{unknown_command_text(call.name), ErrorKind::NotFound};
    }
    const std::uint64_t limit = ctx_->limits.max_call_body;
    std::uint64_t total = body.size();
    for (auto s : call.sizes) total = s > limit ? limit + 1 : total + s;  // at most 1024 sizes: no overflow
    if (total > limit) {
      call.error = Error{"call body larger than the limit of " + std::to_string(ctx_->limits.max_call_body) + " bytes",
                         ErrorKind::InvalidArgument};
    }
    if (!call.error) call.args.assign(body.data(), body.size());
    if (call.sizes.empty()) {
      if (call.error) return answer_error(call.id, *call.error);
      DecodedBody decoded;
      decoded.json = std::move(call.args);
      return dispatch_body(call.id, call.name, std::move(decoded));
    }
    dropped_ = 0;
    awaiting_ = std::move(call);
  }

  static Result<std::vector<std::uint64_t>> announced_sizes(const Json& blobs) {
    const Error bad{"invalid message: blobs must be a list of byte counts", ErrorKind::InvalidArgument};
    if (!blobs.is_array() || blobs.size() > kMaxAttachments) return bad;
    std::vector<std::uint64_t> sizes;
    for (const Json& s : blobs) {
      if (!s.is_number_unsigned()) return bad;
      sizes.push_back(s.get<std::uint64_t>());
    }
    return sizes;
  }

  // Binary: the envelope's JSON part is "<header>\n<arguments>".
  void on_envelope(DecodedBody decoded) {
    const std::size_t nl = decoded.json.find('\n');
    if (nl == std::string::npos) return;
    auto header = parse_message_json(std::string_view(decoded.json).substr(0, nl));
    if (!header || !header->is_object()) return;  // not a message of ours
    decoded.json.erase(0, nl + 1);
    on_call(*header, [&](const std::string&) { return Result<DecodedBody>(std::move(decoded)); });
  }

  template <class DecodeBody>
  void on_call(const Json& header, DecodeBody&& decode) {
    const Json id = header.contains("id") ? header["id"] : Json();
    if (header.contains("emit")) return on_emit(header, decode(""));
    auto cmd = header.find("cmd");
    if (cmd == header.end() || !cmd->is_string()) return answer_error(id, Error{"invalid message: cmd must be a string", ErrorKind::InvalidArgument});
    const std::string name = cmd->get<std::string>();
    if (!ctx_->dispatcher.find(name)) return answer_error(id, Error{unknown_command_text(name), ErrorKind::NotFound});
    Result<DecodedBody> body = decode(name);
    if (!body) return answer_error(id, invalid(body.failure()));
    dispatch_body(id, name, std::move(*body));
  }

  void dispatch_body(const Json& id, const std::string& name, DecodedBody body) {
    auto input = to_call_input(std::move(body));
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
  std::vector<char> chunk_;
  bool in_message_ = false;
  Into into_ = Into::Drop;
  std::string text_;
  std::unique_ptr<BodyDecoder> envelope_;
  std::optional<AwaitingCall> awaiting_;
  std::size_t dropped_ = 0;  // attachments of a failed call read so far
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
