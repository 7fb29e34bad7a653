// What a careless or hostile client must not do to the server: crash it
// with malformed or deeply nested input, make it reserve memory for bytes
// that never come, hold connections open for ever, spin on a full
// descriptor table, block on a pipe, or read the session's files from
// another page of the same site.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "ipc/body_decoder.hpp"
#include "ipc/envelope.hpp"
#include "ipc/request_route.hpp"
#include "ipc/server.hpp"
#include "lib/access/path_grants.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "test_client.hpp"
#include "ws_connect.hpp"

namespace fennlow::ipc {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::Headers;
using testing::Reply;

CommandResult echo(CallContext& ctx) { return CommandResult::ok(ctx.args.has("value") ? ctx.args.json("value") : Json()); }
CommandResult size_of(CallContext& ctx) { return CommandResult::ok(ctx.args.bytes("data").size()); }

const std::vector<CommandSpec>& table() {
  using enum ArgType;
  static const std::vector<CommandSpec> t = {
      {"echo", {{"value", Any, true}}, CommandKind::Sync, echo},
      {"size_of", {{"data", Bytes}}, CommandKind::Async, size_of},
  };
  return t;
}

// ---- a raw connection, for what a well-behaved client never sends ----------

class Raw {
 public:
  explicit Raw(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }
  void send(const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::send(fd_, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  // Everything until the server closes or `wait` passes with nothing new.
  std::string receive(std::chrono::milliseconds wait = 3s) {
    std::string out;
    char buf[65536];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) {
        timed_out_ = true;
        return out;
      }
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        return out;
      }
      out.append(buf, static_cast<std::size_t>(n));
      // One complete short answer is enough.
      auto end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto cl = out.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) {
          std::size_t len = std::stoul(out.substr(cl + 16));
          if (out.size() >= end + 4 + len) return out;
        }
      }
    }
  }
  // True when the server closed the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    receive(wait);
    return closed_;
  }
  bool timed_out() const { return timed_out_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  bool timed_out_ = false;
};

int status_of(const std::string& response) {
  if (response.size() < 12 || response.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return std::stoi(response.substr(9, 3));
}

std::string body_of(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}

// ---- fixture ---------------------------------------------------------------

class Hardening : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}, std::shared_ptr<const PathGrants> grants = nullptr) {
    server = std::make_unique<Server>(ServerOptions{0, {}, limits, std::move(grants)}, dispatcher, events);
    auto started = server->start();
    ASSERT_TRUE(started) << started.error();
    port = server->port();
    token = server->token();
    host = "127.0.0.1:" + std::to_string(port);
  }
  void TearDown() override {
    if (server) server->stop();
  }
  Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
  std::string head(const std::string& request_line, const std::string& extra = "") const {
    return request_line + "\r\nHost: " + host + "\r\nAuthorization: Bearer " + token + "\r\n" + extra + "\r\n";
  }
  // The server still answers an ordinary call.
  void expect_alive() {
    Client c(port);
    Reply r = c.request("POST", "/ipc/echo", R"({"value":"alive"})", auth());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "\"alive\"");
  }

  SharedRegistry shared;
  SerialExecutor cmd{"cmd"};
  TaskPool pool{"worker"};
  EventBus events;
  Dispatcher dispatcher{{&table()}, shared, cmd, pool};
  std::unique_ptr<Server> server;
  std::uint16_t port = 0;
  std::string token, host;
};

// ---- the gate, as a function of the request head ---------------------------------

TEST(RouteRequest, RefusesDoubleHostsAndCrossSiteFetchesOfProtectedPaths) {
  SecurityPolicy policy("t", 4000);
  struct Case {
    const char* name;
    std::string method, target;
    std::size_t hosts;
    std::optional<std::string_view> fetch_site;
    RouteKind kind;
    int status;
  };
  const std::vector<Case> cases = {
      {"two Host headers", "GET", "/", 2, std::nullopt, RouteKind::Refuse, 400},
      {"no Host header", "GET", "/", 0, std::nullopt, RouteKind::Refuse, 400},
      {"same-site page on another port reading a file", "GET", "/local?path=/etc/hostname", 1, "same-site", RouteKind::Refuse, 403},
      {"cross-site call", "POST", "/ipc/echo", 1, "cross-site", RouteKind::Refuse, 403},
      {"same-site event stream", "GET", "/events", 1, "same-site", RouteKind::Refuse, 403},
      {"same-site socket", "GET", "/ws", 1, "same-site", RouteKind::Refuse, 403},
      {"same-site page event", "POST", "/emit/x", 1, "same-site", RouteKind::Refuse, 403},
      {"our own page", "POST", "/ipc/echo", 1, "same-origin", RouteKind::Call, 0},
      {"typed address", "GET", "/local?path=/a%00.mp4", 1, "none", RouteKind::Local, 0},
      {"no fetch metadata (scripts, tests)", "GET", "/events", 1, std::nullopt, RouteKind::Events, 0},
      {"page assets stay public", "GET", "/index.html", 1, "cross-site", RouteKind::Asset, 0},
      {"local without a path", "GET", "/local", 1, std::nullopt, RouteKind::Refuse, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RequestHead head;
    head.method = c.method;
    head.target = c.target;
    head.host_count = c.hosts;
    head.host = "127.0.0.1:4000";
    head.sec_fetch_site = c.fetch_site;
    head.authorization = "Bearer t";
    Route r = route_request(head, policy);
    EXPECT_EQ(r.kind, c.kind) << r.text;
    EXPECT_EQ(r.status, c.status);
  }
  RequestHead head;
  head.method = "GET";
  head.target = "/local?path=/a%00.mp4";
  head.host = "127.0.0.1:4000";
  head.authorization = "Bearer t";
  EXPECT_EQ(route_request(head, policy).name, std::string("/a\0.mp4", 7));
}

// ---- malformed and deep input ----------------------------------------------------

TEST_F(Hardening, SocketMessagesWithBadHeadersOrDeepNestingAreAnsweredAndTheSessionLives) {
  start();
  namespace beast = boost::beast;
  namespace net = boost::asio;
  testing::PageSocket socket(port, host, {{"Authorization", "Bearer " + token}});
  auto& ws = socket.ws;
  auto text = [&](const std::string& s) {
    ws.text(true);
    ws.write(net::buffer(s));
  };
  auto binary = [&](const std::string& s) {
    ws.binary(true);
    ws.write(net::buffer(s));
  };
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');

  text(R"({"id":10,"cmd":5})" "\n{}");
  text("{}");
  binary(encode_envelope(R"({"id":11,"cmd":[1]})" "\n{}", {}));
  text(R"({"id":12,"cmd":"echo"})" "\n" R"({"value":)" + deep + "}");
  text(R"({"id":)" + deep + R"(,"cmd":"echo"})" "\n{}");
  text(R"({"emit":"x"})" "\n" + deep);
  text(R"({"emit":["x"]})" "\n1");
  text(R"({"id":13,"cmd":"size_of"})" "\n" R"({"data":[1,2,300]})");
  text(R"({"id":14,"cmd":"echo"})" "\n" R"({"value":"still here"})");

  std::map<int, Json> answers;
  while (answers.size() < 5) {
    beast::flat_buffer buf;
    ws.read(buf);
    Json msg = Json::parse(beast::buffers_to_string(buf.data()));
    answers[msg["id"].get<int>()] = msg;
  }
  EXPECT_EQ(answers[10]["err"], "invalid message: cmd must be a string");
  EXPECT_EQ(answers[11]["err"], "invalid message: cmd must be a string");
  EXPECT_EQ(answers[12]["err"], "invalid call arguments: JSON nested deeper than 512 levels");
  EXPECT_EQ(answers[13]["err"].get<std::string>().rfind("invalid args `data` for command `size_of`", 0), 0u);
  EXPECT_EQ(answers[14]["ok"], "still here");
  // The kind travels beside the text.
  for (int id : {10, 11, 12, 13}) EXPECT_EQ(answers[id]["code"], "invalid_argument") << id;
  EXPECT_FALSE(answers[14].contains("code"));
  expect_alive();
}

TEST_F(Hardening, DeeplyNestedBodiesGetAClearErrorOnEveryHttpPath) {
  start();
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    const char* name;
    std::string target, body;
    Headers headers;
  };
  const std::vector<Case> cases = {
      {"JSON call", "/ipc/echo", R"({"value":)" + deep + "}", {}},
      {"chunked JSON call", "/ipc/echo", R"({"value":)" + deep + "}", {{"Transfer-Encoding", "chunked"}}},
      {"binary call form", "/ipc/echo", encode_envelope(R"({"value":)" + deep + "}", {}),
       {{"Content-Type", kEnvelopeContentType}}},
      {"nested inside a byte path", "/ipc/size_of", R"({"data":)" + deep + "}", {}},
      {"page event", "/emit/x", deep, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Client client(port);
    Headers h = auth();
    h.insert(h.end(), c.headers.begin(), c.headers.end());
    Reply r = client.request("POST", c.target, c.body, h);
    EXPECT_EQ(r.status, 400);
    EXPECT_NE(r.body.find("JSON nested deeper than 512 levels"), std::string::npos) << r.body;
  }
  expect_alive();
}

// ---- sizes the caller declares -----------------------------------------------------

// Lengths inside a body are claims too: a 2 GiB Content-Length and a 4 GiB
// attachment length with three bytes behind them reserve about nothing.
TEST(DeclaredSizes, DecodersGrowWithTheBytesThatArrive) {
  const std::string lying = std::string("\x02\x00\x00\x00{}\xf0\xff\xff\xff", 10) + "abc";
  for (BodyForm form : {BodyForm::Envelope, BodyForm::Raw, BodyForm::Json}) {
    auto decoder = make_body_decoder(form, {{"data"}});
    decoder->expect(2ull << 30);
    decoder->feed(lying.data(), lying.size());
    auto body = decoder->finish();
    std::size_t reserved = 0;
    if (body) {
      reserved = body->json.capacity();
      for (const auto& b : body->blobs) reserved += b.capacity();
    }
    EXPECT_LE(reserved, 2u << 20) << static_cast<int>(form);
  }
  // The envelope's own blob, before it is finished.
  EnvelopeDecoder env;
  env.set_expected_size(2ull << 30);
  env.feed(lying.data(), lying.size());
  EXPECT_LE(env.blobs().at(0).capacity(), 2u << 20);
}

std::size_t virtual_memory_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7));
  }
  return 0;
}

TEST_F(Hardening, DeclaredSizesReserveNothingAndOversizedBodiesGet413Unread) {
  ServerLimits limits;
  limits.max_call_body = 1u << 30;
  start(limits);
  // Eight requests that declare 900 MB and send a few bytes: memory must
  // follow what arrived, not what was declared.
  const std::size_t before = virtual_memory_kib();
  std::vector<std::unique_ptr<Raw>> stalled;
  for (const char* type : {"application/json", "application/octet-stream", "application/x-fennlow-call", "text/plain"}) {
    for (int i = 0; i < 2; ++i) {
      auto raw = std::make_unique<Raw>(port);
      raw->send(head("POST /ipc/size_of HTTP/1.1", std::string("Content-Type: ") + type +
                                                       "\r\nContent-Length: 900000000\r\n") +
                std::string("\x10\x00\x00\x00{\"data\":[1,2,3,", 20));
      stalled.push_back(std::move(raw));
    }
  }
  std::this_thread::sleep_for(300ms);
  expect_alive();  // the stalled bodies have been looked at
  EXPECT_LT(virtual_memory_kib() - before, 256u * 1024) << "KiB reserved for eight stalled bodies";
  stalled.clear();
  server->stop();

  // Over the limit: 413 at once, before the body is sent.
  limits.max_call_body = 1000;
  start(limits);
  Raw over(port);
  over.send(head("POST /ipc/echo HTTP/1.1", "Content-Length: 1001\r\n"));
  const std::string answer = over.receive();
  EXPECT_EQ(status_of(answer), 413);
  EXPECT_NE(body_of(answer).find("larger than the limit of 1000 bytes"), std::string::npos) << answer;
  // Without a declared length (chunked), the limit applies as it arrives.
  Client c(port);
  Reply chunked = c.request("POST", "/ipc/echo", R"({"value":")" + std::string(2000, 'x') + "\"}",
                            {{"Authorization", "Bearer " + token}, {"Transfer-Encoding", "chunked"}});
  EXPECT_EQ(chunked.status, 413);
  expect_alive();
}

// ---- slow and idle connections ---------------------------------------------------------

TEST_F(Hardening, SlowHeadersIdleConnectionsAndTheConnectionCapAreBounded) {
  ServerLimits limits;
  limits.header_timeout = 300ms;
  limits.idle_timeout = 500ms;
  limits.max_connections = 8;
  start(limits);

  Raw slow_head(port);
  slow_head.send("GET / HTTP/1.1\r\nHost: " + host + "\r\n");  // never finished
  Raw silent(port);                                              // never says anything
  Raw slow_body(port);
  slow_body.send(head("POST /ipc/echo HTTP/1.1", "Content-Length: 100\r\n") + "{");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow_head.closed_within(3s));
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
  EXPECT_TRUE(silent.closed_within(3s));
  EXPECT_TRUE(slow_body.closed_within(3s));

  // At the cap, a new connection takes the place of the oldest one that has
  // not shown the token; once every place is held by an authenticated
  // connection, further ones are closed at once. Freed places are taken
  // again.
  std::vector<std::unique_ptr<Raw>> held;
  for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<Raw>(port));
  std::this_thread::sleep_for(100ms);
  Raw newcomer(port);
  EXPECT_TRUE(held.front()->closed_within(300ms));
  EXPECT_FALSE(newcomer.closed_within(100ms));
  for (auto& h : held) h->send(head("POST /ipc/echo HTTP/1.1", "Content-Length: 2\r\n") + "{}");
  newcomer.send(head("POST /ipc/echo HTTP/1.1", "Content-Length: 2\r\n") + "{}");
  std::this_thread::sleep_for(200ms);
  Raw extra(port);
  EXPECT_TRUE(extra.closed_within(300ms));
  held.clear();
  std::this_thread::sleep_for(100ms);
  expect_alive();
}

// Any local process can open sockets; none of that may lock the page out.
// 1,000 idle and 1,000 slow (a byte now and then) connections arrive while
// the page keeps calling over its socket, its keep-alive connection and
// fresh connections: every call is answered, the unauthenticated sockets
// are closed within the authentication time, and the page's connections
// stay. The latencies are printed (the figure to watch is p99).
TEST_F(Hardening, IdleAndSlowSocketsDoNotLockThePageOut) {
  ServerLimits limits;
  limits.auth_timeout = 1s;
  start(limits);
  testing::PageSocket page_ws(port, host, auth());
  Client keep_alive(port);
  ASSERT_EQ(keep_alive.request("POST", "/ipc/echo", R"({"value":0})", auth()).status, 200);

  std::vector<std::unique_ptr<Raw>> idle, slow;
  std::atomic<bool> opened{false}, stop{false};
  std::thread attacker([&] {
    for (int i = 0; i < 1000; ++i) {
      idle.push_back(std::make_unique<Raw>(port));
      slow.push_back(std::make_unique<Raw>(port));
      slow.back()->send("G");
    }
    opened = true;
    while (!stop) {
      for (auto& s : slow) s->send("E");
      std::this_thread::sleep_for(200ms);
    }
  });

  using Clock = std::chrono::steady_clock;
  std::map<std::string, std::vector<double>> latency;  // ms per channel
  int failures = 0;
  auto timed = [&](const std::string& channel, auto&& call) {
    const auto t0 = Clock::now();
    if (!call()) ++failures;
    latency[channel].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  };
  for (int n = 1; !opened || n <= 150; ++n) {
    const std::string value = std::to_string(n);
    timed("socket", [&] {
      page_ws.ws.text(true);
      page_ws.ws.write(boost::asio::buffer("{\"id\":" + value + ",\"cmd\":\"echo\"}\n{\"value\":" + value + "}"));
      boost::beast::flat_buffer in;
      page_ws.ws.read(in);
      return boost::beast::buffers_to_string(in.data()) == "{\"id\":" + value + ",\"ok\":" + value + "}";
    });
    timed("keep-alive", [&] {
      Reply r = keep_alive.request("POST", "/ipc/echo", "{\"value\":" + value + "}", auth());
      return r.status == 200 && r.body == value;
    });
    timed("fresh connection", [&] {
      Client c(port);
      Reply r = c.request("POST", "/ipc/echo", "{\"value\":" + value + "}", auth());
      return r.status == 200 && r.body == value;
    });
  }
  EXPECT_EQ(failures, 0);
  for (auto& [channel, ms] : latency) {
    std::sort(ms.begin(), ms.end());
    std::printf("[ latency  ] %-16s calls %3zu  p50 %6.2f ms  p99 %6.2f ms  max %6.2f ms\n", channel.c_str(),
                ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  }

  // Past the authentication time every attacking socket has been closed.
  std::this_thread::sleep_for(limits.auth_timeout + 1s);
  stop = true;
  attacker.join();
  int still_open = 0;
  for (auto* group : {&idle, &slow}) {
    for (auto& r : *group) still_open += r->closed_within(10ms) ? 0 : 1;
  }
  EXPECT_EQ(still_open, 0);
  // The page's own connections outlived them.
  Reply after = keep_alive.request("POST", "/ipc/echo", R"({"value":"after"})", auth());
  EXPECT_EQ(after.body, "\"after\"");
  page_ws.ws.write(boost::asio::buffer(std::string("{\"id\":1,\"cmd\":\"echo\"}\n{\"value\":2}")));
  boost::beast::flat_buffer in;
  page_ws.ws.read(in);
  EXPECT_EQ(boost::beast::buffers_to_string(in.data()), "{\"id\":1,\"ok\":2}");
}

// Attachments announced past the call limit are refused: what follows is
// read and dropped, nothing is reserved for the announced sizes.
TEST_F(Hardening, AttachmentsAnnouncedOverTheLimitAreRefusedAndDropped) {
  ServerLimits limits;
  limits.max_call_body = 1000;
  start(limits);
  testing::PageSocket page_ws(port, host, auth());
  auto& ws = page_ws.ws;
  ws.text(true);
  ws.write(boost::asio::buffer(std::string(R"({"id":1,"cmd":"size_of","blobs":[600,600]})" "\n" R"({"data":{"$blob":0}})")));
  ws.binary(true);
  ws.write(boost::asio::buffer(std::string(600, 'x')));
  ws.write(boost::asio::buffer(std::string(600, 'y')));
  ws.text(true);
  ws.write(boost::asio::buffer(std::string(R"({"id":2,"cmd":"size_of","blobs":[900]})" "\n" R"({"data":{"$blob":0}})")));
  ws.binary(true);
  ws.write(boost::asio::buffer(std::string(900, 'z')));
  std::vector<Json> answers;
  for (int i = 0; i < 2; ++i) {
    boost::beast::flat_buffer in;
    ws.read(in);
    answers.push_back(Json::parse(boost::beast::buffers_to_string(in.data())));
  }
  EXPECT_EQ(answers[0]["err"], "call body larger than the limit of 1000 bytes");
  EXPECT_EQ(answers[0]["code"], "invalid_argument");
  EXPECT_EQ(answers[1], (Json{{"id", 2}, {"ok", 900}}));
  expect_alive();
}

// A page that sends calls and never reads the answers: they pile up only to
// the write-queue limit, then the connection is closed; the server lives.
TEST_F(Hardening, AnUnreadSocketIsClosedAtTheWriteQueueLimit) {
  ServerLimits limits;
  limits.max_write_queue = 1u << 20;
  start(limits);
  testing::PageSocket page_ws(port, host, auth());
  const std::string big(100 * 1024, 'x');
  page_ws.ws.text(true);
  for (int i = 0; i < 300; ++i) {
    boost::beast::error_code ec;
    page_ws.ws.write(boost::asio::buffer("{\"id\":" + std::to_string(i) + ",\"cmd\":\"echo\"}\n{\"value\":\"" + big + "\"}"), ec);
    if (ec) break;  // already closed
  }
  // Reading now: what was sent before the close, then the end.
  int answers = 0;
  for (;;) {
    boost::beast::flat_buffer in;
    boost::beast::error_code ec;
    page_ws.ws.read(in, ec);
    if (ec) break;
    ++answers;
  }
  EXPECT_LT(answers, 300);
  expect_alive();
}

TEST_F(Hardening, HeadersOverTheLimitGet431AndTwoHostsGet400) {
  ServerLimits limits;
  limits.max_header_bytes = 8 * 1024;
  start(limits);
  Raw big(port);
  big.send(head("GET /events HTTP/1.1", "Cookie: " + std::string(20000, 'c') + "\r\n"));
  EXPECT_EQ(status_of(big.receive()), 431);
  Raw twice(port);
  twice.send("GET / HTTP/1.1\r\nHost: " + host + "\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(status_of(twice.receive()), 400);
  expect_alive();
}

// Out of descriptors, the accept loop waits instead of retrying at once;
// once descriptors are free it serves again.
TEST_F(Hardening, OutOfDescriptorsTheAcceptLoopBacksOff) {
  ServerLimits limits;
  limits.accept_backoff = 200ms;
  start(limits);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // New descriptors take the lowest free number below the limit: pick the
  // limit that leaves exactly one free, for this test's own socket; the
  // server's accept then fails.
  std::vector<bool> open(4096);
  for (int fd = 0; fd < 4096; ++fd) open[fd] = ::fcntl(fd, F_GETFD) != -1;
  rlim_t limit = 0;
  for (std::size_t used = 0; limit < open.size(); ++limit) {
    if (limit - used == 1) break;
    if (open[limit]) ++used;
  }
  rlimit low = saved;
  low.rlim_cur = limit;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  Raw waiting(port);
  std::this_thread::sleep_for(1s);
  const std::uint64_t failures = server->failed_accepts();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(waiting.connected());
  EXPECT_GE(failures, 1u);
  EXPECT_LE(failures, 10u) << "the accept loop spun";
  waiting.send(head("POST /ipc/echo HTTP/1.1", "Content-Length: 2\r\n") + "{}");
  EXPECT_EQ(status_of(waiting.receive(5s)), 200);
}

// ---- local files ---------------------------------------------------------------------

TEST_F(Hardening, LocalServesRegularFilesOnlyAndMarksThem) {
  start();
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fennlow-local-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string fifo = (dir / "pipe.mp4").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir / "f.bin", std::ios::binary) << "secret";
  struct Case {
    const char* name;
    std::string path;
    int status;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"named pipe", fifo, 404, "not a regular file"},
      {"folder", dir.string(), 404, "Is a directory"},
      {"device", "/dev/zero", 404, "not a regular file"},
      {"NUL cutting the name", (dir / "f.bin").string() + "%00.mp4", 404, "NUL"},
      {"missing", (dir / "none").string(), 404, "No such file"},
  };
  Client c(port);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Reply r = c.request("GET", "/local?path=" + k.path, "", auth());
    EXPECT_EQ(r.status, k.status);
    EXPECT_NE(r.body.find(k.says), std::string::npos) << r.body;
  }
  Reply ok = c.request("GET", "/local?path=" + (dir / "f.bin").string(), "", auth());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "secret");
  EXPECT_EQ(ok.header("x-content-type-options"), "nosniff");
  EXPECT_EQ(ok.header("cross-origin-resource-policy"), "same-origin");
  Reply cross = c.request("GET", "/local?path=" + (dir / "f.bin").string(), "",
                          {{"Authorization", "Bearer " + token}, {"Sec-Fetch-Site", "same-site"}});
  EXPECT_EQ(cross.status, 403);
  EXPECT_NE(cross.body, "\"secret\"");
  fs::remove_all(dir);
}

// The kernel's files state a size that is not their length (0 under /proc,
// 4096 under /sys): what is announced is what is sent.
TEST_F(Hardening, LocalAnnouncesTheLengthItSends) {
  start();
  Client c(port);
  int served = 0;
  for (const char* path : {"/proc/self/status", "/proc/version", "/sys/devices/system/cpu/online",
                           "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) continue;
    for (const char* method : {"GET", "HEAD"}) {
      Reply r = c.request(method, std::string("/local?path=") + path, "", auth());
      ASSERT_EQ(r.status, 200) << r.body;
      const std::string length = r.header("content-length");
      ASSERT_FALSE(length.empty());
      EXPECT_GT(std::stoul(length), 0u);
      if (std::string(method) == "GET") {
        EXPECT_EQ(std::to_string(r.body.size()), length);
      }
    }
    ++served;
  }
  EXPECT_GT(served, 0);
}

// With a grant list, /local serves what was granted and refuses the rest
// with 403 and the reason; a link inside a granted folder does not lead out.
TEST_F(Hardening, LocalServesOnlyGrantedPaths) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("fennlow-granted-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "picked");
  fs::create_directories(dir / "elsewhere");
  std::ofstream(dir / "picked/clip.mp4") << "granted";
  std::ofstream(dir / "elsewhere/secret.txt") << "secret";
  fs::create_symlink(dir / "elsewhere/secret.txt", dir / "picked/link.mp4");
  auto grants = std::make_shared<PathGrants>(fs::path(), nullptr);
  grants->grant({(dir / "picked").string()});
  start({}, grants);
  Client c(port);
  Reply ok = c.request("GET", "/local?path=" + (dir / "picked/clip.mp4").string(), "", auth());
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "granted");
  for (const fs::path& refused : {dir / "elsewhere/secret.txt", dir / "picked/link.mp4",
                                  dir / "picked/../elsewhere/secret.txt"}) {
    SCOPED_TRACE(refused.string());
    Reply r = c.request("GET", "/local?path=" + refused.string(), "", auth());
    EXPECT_EQ(r.status, 403);
    EXPECT_NE(r.body.find("has not been opened in this program"), std::string::npos) << r.body;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace fennlow::ipc
