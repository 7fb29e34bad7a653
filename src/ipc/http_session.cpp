// One HTTP connection. The head is read under a deadline, `route_request`
// decides what happens (request_route.hpp), and this file carries the
// decision out: a call or page-event body is fed through a body decoder as
// it arrives, answers are written under a progress deadline, and the
// connection then waits for the next request. Event streams, local media
// and the socket upgrade start from here too.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <nlohmann/json.hpp>

#include "ipc/asset_reply.hpp"
#include "ipc/assets.hpp"
#include "ipc/beast_bodies.hpp"
#include "ipc/body_decoder.hpp"
#include "ipc/byte_paths.hpp"
#include "ipc/call_support.hpp"
#include "ipc/mime.hpp"
#include "ipc/range.hpp"
#include "ipc/request_route.hpp"
#include "ipc/server_context.hpp"
#include "ipc/websocket_session.hpp"
#include "lib/access/path_grants.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::ipc {

namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

namespace {

// The token exchange may carry a body nobody reads.
constexpr std::uint64_t kMaxIgnoredBody = 64 * 1024;

std::string_view header_value(const http::fields& f, http::field name) {
  auto it = f.find(name);
  if (it == f.end()) return {};
  return {it->value().data(), it->value().size()};
}

std::optional<std::string_view> optional_header(const http::fields& f, http::field name) {
  auto it = f.find(name);
  if (it == f.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

std::optional<std::string_view> optional_header(const http::fields& f, std::string_view name) {
  auto it = f.find(beast::string_view(name.data(), name.size()));
  if (it == f.end()) return std::nullopt;
  return std::string_view(it->value().data(), it->value().size());
}

// /local reads files that state at most this size whole before answering.
constexpr std::uint64_t kReadWholeUpTo = 64 * 1024;
// A file that states a small size but holds more than this (a pseudo file
// of the kernel) is refused: its length cannot be told in advance.
constexpr std::size_t kMaxWholeRead = 1 << 20;

// The file's bytes as they are now, read to its end whatever size it states.
Result<std::string> read_whole(const platform::ReadableFile& file) {
  std::string out;
  char buf[16 * 1024];
  for (;;) {
    auto n = file.read_at(out.size(), buf, sizeof buf);
    if (!n) return Error{n.error()};
    if (*n == 0) return out;
    if (out.size() + *n > kMaxWholeRead) {
      return Error{"longer than its stated size (" + std::to_string(file.size()) + " bytes) and over " +
                   std::to_string(kMaxWholeRead) + " bytes"};
    }
    out.append(buf, *n);
  }
}

std::string_view media_type(const http::fields& f) {
  std::string_view v = header_value(f, http::field::content_type);
  v = v.substr(0, v.find(';'));
  while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
  return v;
}

class HttpSession : public Session, public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(std::shared_ptr<ServerContext> ctx, tcp::socket socket)
      : ctx_(std::move(ctx)), stream_(std::move(socket)) {}

  void start() {
    ctx_->track(shared_from_this());
    wait_for_request();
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
  const ServerLimits& limits() const { return ctx_->limits; }

  // ---- the request head ----------------------------------------------------

  // A keep-alive connection may sit idle between requests; once a request
  // has begun, its head must be complete within the header deadline.
  //
  // A connection that has not shown the token gets only the short
  // authentication time for all of this, counted once from the end of its
  // last answer: it holds no place the page needs for long.
  void wait_for_request() {
    if (!authenticated) {
      unauthenticated_until_ = std::chrono::steady_clock::now() + std::min(limits().auth_timeout, limits().idle_timeout);
    }
    if (buffer_.size() > 0) return read_header();
    if (authenticated) {
      stream_.expires_after(limits().idle_timeout);
    } else {
      stream_.expires_at(unauthenticated_until_);
    }
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

  void read_header() {
    header_parser_.emplace();
    header_parser_->header_limit(static_cast<std::uint32_t>(limits().max_header_bytes));
    header_parser_->body_limit(limits().max_call_body);
    stream_.expires_after(limits().header_timeout);
    if (!authenticated && unauthenticated_until_ < std::chrono::steady_clock::now() + limits().header_timeout) {
      stream_.expires_at(unauthenticated_until_);
    }
    http::async_read_header(stream_, buffer_, *header_parser_,
                            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
  }

  void on_header(beast::error_code ec) {
    if (ec == http::error::header_limit) {
      version_ = 11;
      head_ = false;
      return refuse(http::status::request_header_fields_too_large, "request header too large");
    }
    // A declared length over the limit: 413 before any of the body is read.
    if (ec == http::error::body_limit) {
      version_ = 11;
      head_ = false;
      return refuse(http::status::payload_too_large, too_large_text());
    }
    if (ec) return close();
    const auto& req = header_parser_->get();
    version_ = req.version();
    keep_alive_ = req.keep_alive();
    want_octets_ = header_value(req.base(), http::field::accept).find("application/octet-stream") !=
                   std::string_view::npos;
    head_ = req.method() == http::verb::head;

    const auto& f = req.base();
    RequestHead head;
    head.method = std::string_view(req.method_string().data(), req.method_string().size());
    head.target = std::string_view(req.target().data(), req.target().size());
    head.host_count = f.count(http::field::host);
    head.host = header_value(f, http::field::host);
    head.origin = optional_header(f, http::field::origin);
    head.sec_fetch_site = optional_header(f, "Sec-Fetch-Site");
    head.authorization = header_value(f, http::field::authorization);
    head.cookie = header_value(f, http::field::cookie);
    head.websocket_upgrade = websocket::is_upgrade(req);

    Route route = route_request(head, ctx_->policy);
    // Protected routes are reached with the token only; an asset request
    // counts when it carries it too.
    if (route.kind != RouteKind::Refuse && route.kind != RouteKind::Auth &&
        (route.kind != RouteKind::Asset || ctx_->policy.authorized(head.authorization, head.cookie))) {
      authenticated = true;
    }
    switch (route.kind) {
      case RouteKind::Refuse:
        return refuse(static_cast<http::status>(route.status), route.text);
      case RouteKind::Asset:
        return serve_asset(route.name);
      case RouteKind::Auth:
        return exchange_token();
      case RouteKind::WebSocket:
        streaming_events_ = false;
        stream_.expires_never();
        start_websocket_session(ctx_, stream_.release_socket(), header_parser_->release());
        return;
      case RouteKind::Events:
        return start_event_stream();
      case RouteKind::Local:
        return serve_local(route.name);
      case RouteKind::Call:
        return read_body(decoder_for_call(route.name), [self = shared_from_this(), name = route.name](DecodedBody body) {
          self->call(name, std::move(body));
        });
      case RouteKind::Emit:
        return read_body(make_body_decoder(BodyForm::Json), [self = shared_from_this(), event = route.name](DecodedBody body) {
          self->emit(event, body.json);
        });
    }
  }

  std::unique_ptr<BodyDecoder> decoder_for_call(const std::string& name) {
    const BodyForm form = body_form_for(media_type(header_parser_->get().base()));
    return make_body_decoder(form, form == BodyForm::Json ? byte_paths(ctx_->dispatcher.find(name))
                                                          : std::vector<KeyPath>{});
  }

  // ---- bodies ----------------------------------------------------------------

  void continue_if_expected() {
    auto v = header_value(header_parser_->get().base(), http::field::expect);
    if (beast::iequals(beast::string_view(v.data(), v.size()), "100-continue")) {
      auto msg = std::make_shared<std::string>("HTTP/1.1 100 Continue\r\n\r\n");
      net::async_write(stream_, net::buffer(*msg), [msg](beast::error_code, std::size_t) {});
    }
  }

  using BodyDone = std::function<void(DecodedBody)>;

  // Feeds the body through `decoder` as it arrives. A declared length over
  // the limit is refused before any of it is read; memory grows with the
  // bytes that actually come.
  void read_body(std::unique_ptr<BodyDecoder> decoder, BodyDone done) {
    if (header_parser_->chunked()) return read_chunked_body(std::move(decoder), std::move(done));
    const std::uint64_t length = header_parser_->content_length().value_or(0);
    if (length > limits().max_call_body) return refuse(http::status::payload_too_large, too_large_text());
    continue_if_expected();
    decoder->expect(length);
    auto state = std::make_shared<BodyRead>(BodyRead{length, std::move(decoder), std::move(done)});
    const std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), length));
    if (have > 0) {
      state->decoder->feed(static_cast<const char*>(buffer_.data().data()), have);
      buffer_.consume(have);
      state->remaining -= have;
    }
    continue_body(std::move(state));
  }

  struct BodyRead {
    std::uint64_t remaining;
    std::unique_ptr<BodyDecoder> decoder;
    BodyDone done;
  };

  // Reads a body of known length straight from the socket in large pieces
  // (Beast's parser reads at most 64 KiB at a time, which costs a wake-up
  // per piece on multi-megabyte frames).
  void continue_body(std::shared_ptr<BodyRead> state) {
    if (state->remaining == 0) return finish_body(*state->decoder, state->done);
    constexpr std::size_t kPiece = 1 << 20;
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(state->remaining, kPiece));
    if (scratch_.size() < piece) scratch_.resize(piece);
    stream_.expires_after(limits().idle_timeout);
    stream_.async_read_some(net::buffer(scratch_.data(), piece),
                            [self = shared_from_this(), state](beast::error_code ec, std::size_t n) {
                              if (ec) return self->close();
                              state->decoder->feed(self->scratch_.data(), n);
                              state->remaining -= n;
                              self->continue_body(state);
                            });
  }

  // Chunked bodies (no Content-Length) go through Beast's parser, which
  // enforces the same limit as they arrive.
  void read_chunked_body(std::unique_ptr<BodyDecoder> decoder, BodyDone done) {
    continue_if_expected();
    auto parser = std::make_shared<http::request_parser<DecoderBody>>(std::move(*header_parser_));
    parser->body_limit(limits().max_call_body);
    parser->get().body() = std::move(decoder);
    stream_.expires_after(limits().idle_timeout);
    http::async_read(stream_, buffer_, *parser,
                     [self = shared_from_this(), parser, done = std::move(done)](beast::error_code ec, std::size_t) {
                       if (ec == http::error::body_limit) {
                         return self->refuse(http::status::payload_too_large, self->too_large_text());
                       }
                       if (ec) return self->close();
                       self->finish_body(*parser->get().body(), done);
                     });
  }

  void finish_body(BodyDecoder& decoder, const BodyDone& done) {
    auto body = decoder.finish();
    if (!body) return reply_error(http::status::bad_request, body.error());
    done(std::move(*body));
  }

  std::string too_large_text() const {
    return "call body larger than the limit of " + std::to_string(limits().max_call_body) + " bytes";
  }

  // ---- calls and page events -----------------------------------------------------

  void call(const std::string& name, DecodedBody body) {
    if (!ctx_->dispatcher.find(name)) return reply_error(http::status::not_found, unknown_command_text(name));
    auto input = to_call_input(std::move(body));
    if (!input) return reply_error(http::status::bad_request, input.error());
    auto self = shared_from_this();
    ctx_->dispatcher.dispatch(name, std::move(*input), [self](CommandResult result) {
      auto shared = std::make_shared<CommandResult>(std::move(result));
      self->ctx_->post_from_any_thread([self, shared] { self->reply_result(std::move(*shared)); });
    });
  }

  void emit(const std::string& event, const std::string& text) {
    auto payload = parse_message_json(text);
    if (!payload) return reply_error(http::status::bad_request, "invalid JSON payload: " + payload.error());
    ctx_->events.emit_from_page(event, *payload);
    reply_json(http::status::ok, "null");
  }

  // ---- routes without a body ----------------------------------------------

  void exchange_token() {
    auto v = header_value(header_parser_->get().base(), http::field::authorization);
    constexpr std::string_view bearer = "Bearer ";
    if (v.size() <= bearer.size() || !beast::iequals(beast::string_view(v.data(), bearer.size()), "Bearer ") ||
        !ctx_->policy.token_matches(v.substr(bearer.size()))) {
      return refuse(http::status::forbidden, "request refused: missing or wrong token");
    }
    authenticated = true;
    http::response<http::empty_body> res{http::status::no_content, version_};
    res.set(http::field::set_cookie, ctx_->policy.set_cookie_value());
    res.set(http::field::cache_control, "no-store");
    drain_then_send(std::move(res));
  }

  // The bytes as they are or a compressed copy the client accepts, each with
  // its entity tag; a client that holds the same tag gets 304 and no body.
  void serve_asset(std::string_view path) {
    const Asset* asset = find_asset(path);
    if (!asset) return refuse(http::status::not_found, "not found");
    const auto& f = header_parser_->get().base();
    const AssetReply reply = asset_reply(*asset, header_value(f, http::field::accept_encoding),
                                         optional_header(f, http::field::if_none_match));
    auto headers = [&](auto& res) {
      res.set(http::field::cache_control, std::string(reply.cache_control));
      res.set(http::field::etag, reply.etag);
      if (reply.vary_accept_encoding) res.set(http::field::vary, "Accept-Encoding");
    };
    if (reply.not_modified) {
      http::response<http::empty_body> res{http::status::not_modified, version_};
      headers(res);
      return send(std::move(res));
    }
    http::response<http::span_body<const unsigned char>> res{http::status::ok, version_};
    res.set(http::field::content_type, std::string(mime_type_for(asset->path)));
    if (!reply.content_encoding.empty()) res.set(http::field::content_encoding, std::string(reply.content_encoding));
    headers(res);
    res.set("X-Content-Type-Options", "nosniff");
    // The page URL carries the token until the page removes it.
    res.set("Referrer-Policy", "no-referrer");
    res.body() = {reply.data, reply.size};
    res.content_length(reply.size);
    send(std::move(res));
  }

  // Regular files only, opened without blocking: a pipe or a device would
  // stall this thread, and a folder has nothing to stream.
  void serve_local(const std::string& path) {
    if (ctx_->local_grants) {
      if (auto allowed = ctx_->local_grants->check(path); !allowed) {
        return reply_error(http::status::forbidden, "access refused: " + allowed.error());
      }
    }
    auto file = platform::open_regular_file(path);
    if (!file) return reply_error(http::status::not_found, "cannot open " + path + ": " + file.error());
    FileSliceBody::value_type body;
    body.file = std::move(*file);
    // A small file is read whole and sent as read: the kernel's files (under
    // /proc, /sys) state a size (0, 4096) that is not their length, and the
    // announced length must be the one sent.
    if (body.file.size() <= kReadWholeUpTo) {
      auto whole = read_whole(body.file);
      if (!whole) return reply_error(http::status::not_found, "cannot serve " + path + ": " + whole.error());
      body.whole = std::move(*whole);
    }
    const std::uint64_t size = body.whole ? body.whole->size() : body.file.size();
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
    // Served as what its name says, and only to our own page.
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Cross-Origin-Resource-Policy", "same-origin");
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
    stream_.expires_never();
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

  // Event frames; a stream whose reader stopped is closed once the frames
  // waiting for it pass the write-queue limit.
  void queue_raw(std::shared_ptr<std::string> data) {
    if (raw_queue_.size() >= 2 && raw_waiting_ + data->size() > limits().max_write_queue) {
      raw_queue_.clear();
      raw_waiting_ = 0;
      streaming_events_ = false;
      return close();
    }
    raw_queue_.push_back(std::move(data));
    if (raw_queue_.size() == 1) return write_raw();
    raw_waiting_ += raw_queue_.back()->size();
  }

  void write_raw() {
    net::async_write(stream_.socket(), net::buffer(*raw_queue_.front()),
                     [self = shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) {
                         self->raw_queue_.clear();
                         self->raw_waiting_ = 0;
                         return self->close();
                       }
                       self->raw_queue_.pop_front();
                       if (!self->raw_queue_.empty()) {
                         self->raw_waiting_ -= self->raw_queue_.front()->size();
                         self->write_raw();
                       }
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
    auto parser = std::make_shared<http::request_parser<http::string_body>>(std::move(*header_parser_));
    parser->body_limit(kMaxIgnoredBody);
    auto shared = std::make_shared<std::decay_t<Res>>(std::forward<Res>(res));
    stream_.expires_after(limits().idle_timeout);
    http::async_read(stream_, buffer_, *parser,
                     [self = shared_from_this(), parser, shared](beast::error_code ec, std::size_t) {
                       if (ec) return self->close();
                       self->send(std::move(*shared));
                     });
  }

  // Writes the answer piece by piece; a client that stops reading for the
  // idle time loses the connection.
  template <class Body>
  void send(http::response<Body>&& res) {
    res.version(version_);
    res.keep_alive(keep_alive_);
    auto sp = std::make_shared<http::response<Body>>(std::move(res));
    auto sr = std::make_shared<http::response_serializer<Body>>(*sp);
    if (head_) {
      // HEAD: the headers of the GET answer, no body.
      stream_.expires_after(limits().idle_timeout);
      http::async_write_header(stream_, *sr, [self = shared_from_this(), sp, sr](beast::error_code ec, std::size_t) {
        self->after_write(ec, !sp->keep_alive());
      });
      return;
    }
    write_some(std::move(sp), std::move(sr));
  }

  template <class Body>
  void write_some(std::shared_ptr<http::response<Body>> sp, std::shared_ptr<http::response_serializer<Body>> sr) {
    stream_.expires_after(limits().idle_timeout);
    http::async_write_some(stream_, *sr, [self = shared_from_this(), sp, sr](beast::error_code ec, std::size_t) {
      if (ec || sr->is_done()) return self->after_write(ec, sp->need_eof());
      self->write_some(sp, sr);
    });
  }

  void after_write(beast::error_code ec, bool eof) {
    if (ec || eof) return close();
    wait_for_request();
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
  std::size_t raw_waiting_ = 0;  // bytes of raw_queue_ behind the front
  std::chrono::steady_clock::time_point unauthenticated_until_;
};

}  // namespace

void start_http_session(const std::shared_ptr<ServerContext>& ctx, tcp::socket socket) {
  std::make_shared<HttpSession>(ctx, std::move(socket))->start();
}

}  // namespace fennlow::ipc
