// One HTTP connection: the security gate, then routing to the page assets,
// command calls, page events, the event stream, local media or the
// WebSocket upgrade.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

#include "ipc/assets.hpp"
#include "ipc/beast_bodies.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/mime.hpp"
#include "ipc/range.hpp"
#include "ipc/server_context.hpp"
#include "ipc/websocket_session.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"

namespace fennlow::ipc {

namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// Generous: the page sends frames as JSON number arrays of tens of millions
// of elements.
constexpr std::uint64_t kMaxCallBody = 2ull << 30;
constexpr std::uint64_t kMaxSmallBody = 64ull << 20;

std::string_view header_value(const http::fields& f, http::field name) {
  auto it = f.find(name);
  if (it == f.end()) return {};
  return {it->value().data(), it->value().size()};
}

bool accepts_octets(const http::fields& f) {
  return header_value(f, http::field::accept).find("application/octet-stream") != std::string_view::npos;
}

std::string_view media_type(const http::fields& f) {
  std::string_view v = header_value(f, http::field::content_type);
  std::size_t semi = v.find(';');
  v = v.substr(0, semi);
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

// Decodes %XX and '+' in a query value.
std::string url_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else if (s[i] == '+') {
      out += ' ';
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    std::size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) {
      return eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1));
    }
  }
  return std::nullopt;
}

class HttpSession : public Session, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<ServerContext> ctx, tcp::socket socket)
      : ctx_(std::move(ctx)), stream_(std::move(socket)) {}

  void start() {
    ctx_->track(shared_from_this());
    read_header();
  }

  void close() override {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  void deliver_event(const std::shared_ptr<const std::string>& message) override {
    if (!streaming_events_) return;
    auto frame = std::make_shared<std::string>();
    frame->reserve(message->size() + 8);
    *frame += "data: ";
    *frame += *message;
    *frame += "\n\n";
    queue_raw(std::move(frame));
  }

 private:
  // ---- reading -------------------------------------------------------------

  void read_header() {
    header_parser_.emplace();
    header_parser_->header_limit(64 * 1024);
    header_parser_->body_limit(kMaxCallBody);
    http::async_read_header(stream_, buffer_, *header_parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              self->on_header(ec);
                            });
  }

  void on_header(beast::error_code ec) {
    if (ec) return close();
    const auto& req = header_parser_->get();
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    want_octets_ = accepts_octets(req.base());
    head_ = req.method() == http::verb::head;

    // The gate: nothing below runs for a refused request.
    std::optional<std::string_view> origin;
    if (req.base().find(http::field::origin) != req.base().end()) origin = header_value(req.base(), http::field::origin);
    if (!ctx_->policy.host_allowed(header_value(req.base(), http::field::host)) ||
        !ctx_->policy.origin_allowed(origin)) {
      return refuse(http::status::forbidden, "request refused: foreign host or origin");
    }

    std::string_view target(req.target().data(), req.target().size());
    std::size_t q = target.find('?');
    std::string_view path = target.substr(0, q);
    std::string_view query = q == std::string_view::npos ? std::string_view{} : target.substr(q + 1);
    const http::verb method = req.method();

    const bool authorized = ctx_->policy.authorized(header_value(req.base(), http::field::authorization),
                                                    header_value(req.base(), http::field::cookie));

    if (path == "/auth" && method == http::verb::post) return exchange_token();

    if (method == http::verb::get || method == http::verb::head) {
      if (path != "/ws" && path != "/events" && path != "/local") {
        return serve_asset(path);
      }
    }

    if (!authorized) return refuse(http::status::forbidden, "request refused: missing or wrong token");

    if (path == "/ws" && websocket::is_upgrade(req)) {
      streaming_events_ = false;
      start_websocket_session(ctx_, stream_.release_socket(), header_parser_->release());
      return;
    }
    if (path == "/events" && method == http::verb::get) return start_event_stream();
    if (path == "/local" && (method == http::verb::get || method == http::verb::head)) {
      return serve_local(query_param(query, "path").value_or(""));
    }
    if (method == http::verb::post && path.substr(0, 5) == "/ipc/") return read_call(std::string(path.substr(5)));
    if (method == http::verb::post && path.substr(0, 6) == "/emit/") return read_emit(url_decode(path.substr(6)));

    refuse(http::status::not_found, "not found");
  }

  void continue_if_expected() {
    auto v = header_value(header_parser_->get().base(), http::field::expect);
    if (beast::iequals(beast::string_view(v.data(), v.size()), "100-continue")) {
      auto msg = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      net::async_write(stream_, net::buffer(*msg), [msg](beast::error_code, std::size_t) {});
    }
  }

  void read_call(std::string name) {
    const CommandSpec* row = ctx_->dispatcher.find(name);
    const std::string_view type = media_type(header_parser_->get().base());
    continue_if_expected();
    if (header_parser_->chunked()) return read_call_chunked(name, row, type);
    const std::uint64_t length = header_parser_->content_length().value_or(0);
    if (length > kMaxCallBody) return refuse(http::status::payload_too_large, "call body too large");
    auto self = shared_from_this();

    if (type == "application/octet-stream") {
      auto body = std::make_shared<Bytes>();
      body->reserve(static_cast<std::size_t>(length));
      return read_body(
          length,
          [body](const char* p, std::size_t n) {
            body->insert(body->end(), reinterpret_cast<const std::uint8_t*>(p),
                         reinterpret_cast<const std::uint8_t*>(p) + n);
          },
          [self, body, name] {
            CallInput input;
            input.args = nullptr;
            input.raw_bytes_payload = true;
            input.attachments.blobs.push_back(std::move(*body));
            self->call(name, std::move(input));
          });
    }
    if (type == kEnvelopeContentType) {
      auto env = std::make_shared<EnvelopeDecoder>();
      env->set_expected_size(length);
      return read_body(
          length, [env](const char* p, std::size_t n) { env->feed(p, n); },
          [self, env, name] {
            CallInput input;
            if (!env->finish()) return self->reply_error(http::status::bad_request, env->error());
            auto args = parse_args(env->json());
            if (!args) return self->reply_error(http::status::bad_request, args.error());
            input.args = std::move(*args);
            input.attachments.blobs = std::move(env->blobs());
            self->call(name, std::move(input));
          });
    }
    auto scan = std::make_shared<ByteArrayExtractor>(byte_paths(row));
    scan->reserve(static_cast<std::size_t>(length));
    read_body(
        length, [scan](const char* p, std::size_t n) { scan->feed(p, n); },
        [self, scan, name] {
          scan->finish();
          CallInput input;
          auto args = parse_args(scan->text());
          if (!args) return self->reply_error(http::status::bad_request, args.error());
          input.args = std::move(*args);
          input.attachments.blobs = std::move(scan->blobs());
          self->call(name, std::move(input));
        });
  }

  // Reads a body of known length straight from the socket in large pieces
  // (Beast's parser reads at most 64 KiB at a time, which costs a wake-up
  // per piece on multi-megabyte frames). Bytes the header read already
  // pulled in come first.
  struct BodyRead {
    std::uint64_t remaining;
    std::function<void(const char*, std::size_t)> sink;
    std::function<void()> done;
  };

  void read_body(std::uint64_t length, std::function<void(const char*, std::size_t)> sink, std::function<void()> done) {
    auto state = std::make_shared<BodyRead>(BodyRead{length, std::move(sink), std::move(done)});
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length));
    if (have > 0) {
      state->sink(static_cast<const char*>(buffer_.data().data()), have);
      buffer_.consume(have);
      state->remaining -= have;
    }
    continue_body(std::move(state));
  }

  void continue_body(std::shared_ptr<BodyRead> state) {
    if (state->remaining == 0) return state->done();
    constexpr std::size_t kPiece = 1 << 20;
    if (scratch_.size() < kPiece) scratch_.resize(kPiece);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(state->remaining, scratch_.size()));
    stream_.socket().async_read_some(net::buffer(scratch_.data(), want),
                                     [self = shared_from_this(), state](beast::error_code ec, std::size_t n) {
                                       if (ec) return self->close();
                                       state->sink(self->scratch_.data(), n);
                                       state->remaining -= n;
                                       self->continue_body(state);
                                     });
  }

  // Chunked bodies (no Content-Length) go through Beast's parser.
  void read_call_chunked(const std::string& name, const CommandSpec* row, std::string_view type) {
    if (type == "application/octet-stream") {
      auto parser = std::make_shared<http::request_parser<http::vector_body<std::uint8_t>>>(std::move(*header_parser_));
      parser->body_limit(kMaxCallBody);
      http::async_read(stream_, buffer_, *parser,
                       [self = shared_from_this(), parser, name](beast::error_code ec, std::size_t) {
                         if (ec) return self->read_failed(ec);
                         CallInput input;
                         input.args = nullptr;
                         input.raw_bytes_payload = true;
                         input.attachments.blobs.push_back(std::move(parser->get().body()));
                         self->call(name, std::move(input));
                       });
      return;
    }
    if (type == kEnvelopeContentType) {
      auto parser = std::make_shared<http::request_parser<EnvelopeBody>>(std::move(*header_parser_));
      parser->body_limit(kMaxCallBody);
      http::async_read(stream_, buffer_, *parser,
                       [self = shared_from_this(), parser, name](beast::error_code ec, std::size_t) {
                         if (ec) return self->read_failed(ec);
                         auto& env = parser->get().body();
                         CallInput input;
                         if (!env.finish()) return self->reply_error(http::status::bad_request, env.error());
                         auto args = parse_args(env.json());
                         if (!args) return self->reply_error(http::status::bad_request, args.error());
                         input.args = std::move(*args);
                         input.attachments.blobs = std::move(env.blobs());
                         self->call(name, std::move(input));
                       });
      return;
    }
    auto parser = std::make_shared<http::request_parser<ScanBody>>(std::move(*header_parser_));
    parser->body_limit(kMaxCallBody);
    parser->get().body().set_paths(byte_paths(row));
    http::async_read(stream_, buffer_, *parser,
                     [self = shared_from_this(), parser, name](beast::error_code ec, std::size_t) {
                       if (ec) return self->read_failed(ec);
                       auto& scan = parser->get().body();
                       CallInput input;
                       auto args = parse_args(scan.text());
                       if (!args) return self->reply_error(http::status::bad_request, args.error());
                       input.args = std::move(*args);
                       input.attachments.blobs = std::move(scan.blobs());
                       self->call(name, std::move(input));
                     });
  }

  void read_failed(beast::error_code ec) {
    if (ec == http::error::body_limit) return reply_error(http::status::payload_too_large, "call body too large");
    close();
  }

  void call(const std::string& name, CallInput input) {
    auto self = shared_from_this();
    bool known = ctx_->dispatcher.dispatch(name, std::move(input), [self](CommandResult result) {
      auto shared = std::make_shared<CommandResult>(std::move(result));
      self->ctx_->post_from_any_thread([self, shared] { self->reply_result(std::move(*shared)); });
    });
    if (!known) reply_error(http::status::not_found, unknown_command_text(name));
  }

  void read_emit(std::string event) {
    continue_if_expected();
    auto parser = std::make_shared<http::request_parser<http::string_body>>(std::move(*header_parser_));
    parser->body_limit(kMaxSmallBody);
    http::async_read(stream_, buffer_, *parser,
                     [self = shared_from_this(), parser, event](beast::error_code ec, std::size_t) {
                       if (ec) return self->read_failed(ec);
                       Json payload;
                       const std::string& body = parser->get().body();
                       if (!body.empty()) {
                         payload = Json::parse(body, nullptr, false);
                         if (payload.is_discarded()) {
                           return self->reply_error(http::status::bad_request, "invalid JSON payload");
                         }
                       }
                       self->ctx_->events.emit_from_page(event, payload);
                       self->reply_json(http::status::ok, "null");
                     });
  }

  // ---- routes without a body ----------------------------------------------

  void exchange_token() {
    auto v = header_value(header_parser_->get().base(), http::field::authorization);
    constexpr std::string_view bearer = "Bearer ";
    if (v.size() <= bearer.size() || !beast::iequals(beast::string_view(v.data(), bearer.size()), "Bearer ") ||
        !ctx_->policy.token_matches(v.substr(bearer.size()))) {
      return refuse(http::status::forbidden, "request refused: missing or wrong token");
    }
    http::response<http::empty_body> res{http::status::no_content, version_};
    res.set(http::field::set_cookie, ctx_->policy.set_cookie_value());
    res.set(http::field::cache_control, "no-store");
    drain_then_send(std::move(res));
  }

  void serve_asset(std::string_view path) {
    if (path == "/") path = "/index.html";
    const Asset* asset = find_asset(path);
    if (!asset) return refuse(http::status::not_found, "not found");
    http::response<http::span_body<const unsigned char>> res{http::status::ok, version_};
    res.set(http::field::content_type, std::string(mime_type_for(asset->path)));
    // Hashed bundle names never change content; the page itself may.
    res.set(http::field::cache_control,
            asset->path.substr(0, 8) == "/assets/" ? "public, max-age=31536000, immutable" : "no-cache");
    res.set("X-Content-Type-Options", "nosniff");
    // The page URL carries the token until the page removes it.
    res.set("Referrer-Policy", "no-referrer");
    res.body() = {asset->data, asset->size};
    res.content_length(asset->size);
    send(std::move(res));
  }

  void serve_local(const std::string& path) {
    FileSliceBody::value_type body;
    beast::error_code ec;
    body.file.open(path.c_str(), beast::file_mode::read, ec);
    std::uint64_t size = 0;
    if (!ec) size = body.file.size(ec);
    if (ec || path.empty()) {
      return reply_error(http::status::not_found, "cannot open " + path + ": " + ec.message());
    }
    RangeRequest range = parse_range(header_value(header_parser_->get().base(), http::field::range), size);
    if (range.kind == RangeKind::Unsatisfiable) {
      http::response<http::empty_body> res{http::status::range_not_satisfiable, version_};
      res.set(http::field::content_range, "bytes */" + std::to_string(size));
      res.set(http::field::accept_ranges, "bytes");
      res.content_length(0);
      return send(std::move(res));
    }
    const bool partial = range.kind == RangeKind::Partial;
    body.offset = partial ? range.range.first : 0;
    body.length = partial ? range.range.length() : size;
    http::response<FileSliceBody> res{partial ? http::status::partial_content : http::status::ok, version_};
    res.set(http::field::content_type, std::string(mime_type_for(path)));
    res.set(http::field::accept_ranges, "bytes");
    res.set(http::field::cache_control, "no-store");
    if (partial) {
      res.set(http::field::content_range, "bytes " + std::to_string(range.range.first) + "-" +
                                              std::to_string(range.range.last) + "/" + std::to_string(size));
    }
    res.content_length(body.length);
    if (head_) body.length = 0;
    res.body() = std::move(body);
    send(std::move(res));
  }

  // Server-Sent Events: one "data:" line per host event, as
  // {"event": name, "payload": value}. The connection then only carries
  // events until the client goes away.
  void start_event_stream() {
    streaming_events_ = true;
    auto head = std::make_shared<std::string>(
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: text/event-stream\r\n"
        "Cache-Control: no-store\r\n"
        "Connection: close\r\n"
        "\r\n"
        ": subscribed\n\n");
    ctx_->subscribe(shared_from_this());
    queue_raw(std::move(head));
    // Reading detects the client closing the stream.
    buffer_.consume(buffer_.size());
    stream_.async_read_some(drain_buf_.prepare(512),
                            [self = shared_from_this()](beast::error_code, std::size_t) { self->close(); });
  }

  void queue_raw(std::shared_ptr<std::string> data) {
    raw_queue_.push_back(std::move(data));
    if (raw_queue_.size() == 1) write_raw();
  }

  void write_raw() {
    net::async_write(stream_, net::buffer(*raw_queue_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) {
                         self->raw_queue_.clear();
                         return self->close();
                       }
                       self->raw_queue_.pop_front();
                       if (!self->raw_queue_.empty()) self->write_raw();
                     });
  }

  // ---- writing -------------------------------------------------------------

  void reply_result(CommandResult result) {
    if (result.is_error()) return reply_error(http::status::bad_request, result.error_text());
    if (result.is_bytes()) {
      auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(result.bytes()));
      if (want_octets_) {
        http::response<SharedBytesBody> res{http::status::ok, version_};
        res.set(http::field::content_type, "application/octet-stream");
        res.set(http::field::cache_control, "no-store");
        res.content_length(bytes->size());
        res.body() = std::move(bytes);
        return send(std::move(res));
      }
      http::response<ByteArrayBody> res{http::status::ok, version_};
      res.set(http::field::content_type, "application/json");
      res.set(http::field::cache_control, "no-store");
      res.content_length(ByteArrayWriter(bytes).size());
      res.body() = std::move(bytes);
      return send(std::move(res));
    }
    reply_json(http::status::ok, dump_json(result.json()));
  }

  void reply_error(http::status status, const std::string& text) { reply_json(status, dump_json(Json(text))); }

  void reply_json(http::status status, std::string body) {
    http::response<http::string_body> res{status, version_};
    res.set(http::field::content_type, "application/json");
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    res.prepare_payload();
    send(std::move(res));
  }

  // Refusals are answered without reading the body; the connection closes.
  void refuse(http::status status, const std::string& text) {
    keep_alive_ = false;
    reply_error(status, text);
  }

  template <class Res>
  void drain_then_send(Res&& res) {
    // The exchange request may carry an (ignored) body; read it first so the
    // connection stays usable.
    auto parser = std::make_shared<http::request_parser<http::string_body>>(std::move(*header_parser_));
    parser->body_limit(kMaxSmallBody);
    auto shared = std::make_shared<std::decay_t<Res>>(std::forward<Res>(res));
    http::async_read(stream_, buffer_, *parser,
                     [self = shared_from_this(), parser, shared](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->send(std::move(*shared));
                     });
  }

  template <class Body>
  void send(http::response<Body>&& res) {
    res.version(version_);
    res.keep_alive(keep_alive_);
    if (head_) {
      // HEAD: the headers of the GET answer, no body.
      auto sp = std::make_shared<http::response<Body>>(std::move(res));
      auto sr = std::make_shared<http::response_serializer<Body>>(*sp);
      http::async_write_header(stream_, *sr, [self = shared_from_this(), sp, sr](beast::error_code ec, std::size_t) {
        self->after_write(ec, !sp->keep_alive());
      });
      return;
    }
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    http::async_write(stream_, *sp, [self = shared_from_this(), sp](beast::error_code ec, std::size_t) {
      self->after_write(ec, sp->need_eof());
    });
  }

  void after_write(beast::error_code ec, bool eof) {
    if (ec || eof) return close();
    read_header();
  }

  std::shared_ptr<ServerContext> ctx_;  // first: outlives the socket
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  beast::flat_buffer drain_buf_;
  std::optional<http::request_parser<http::empty_body>> header_parser_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  bool want_octets_ = false;
  bool head_ = false;
  bool streaming_events_ = false;
  std::deque<std::shared_ptr<std::string>> raw_queue_;
  std::vector<char> scratch_;
};

}  // namespace

void start_http_session(const std::shared_ptr<ServerContext>& ctx, tcp::socket socket) {
  std::make_shared<HttpSession>(ctx, std::move(socket))->start();
}

}  // namespace fennlow::ipc
