// The server running on loopback with a small command table of its own:
// refusals, call shapes, the byte paths, events, local media and
// concurrency, all through real sockets.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

#include "ipc/assets.hpp"
#include "ipc/byte_array_writer.hpp"
#include "ipc/envelope.hpp"
#include "ipc/server.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "test_client.hpp"
#include "ws_connect.hpp"

namespace fennlow::ipc {
namespace {

using namespace std::chrono_literals;
using testing::Client;
using testing::EventStream;
using testing::Headers;
using testing::Reply;

// ---- the test command table ------------------------------------------------

std::atomic<int> g_runs{0};
// The gate that wait_for_gate blocks on. SetUp closes it and open_gate opens it. The flag is
// global and persists across tests, so each test starts with it reset under the same mutex the
// handler reads it with.
std::mutex g_gate_mu;
std::condition_variable g_gate_cv;
bool g_gate_open = false;

// Weights each byte by its position, cycling 1..7, so reordered or shifted bytes give a different
// sum. Example: [3,2,1] gives size 3 and sum 3*1+2*2+1*3 = 10, which the "bytes" call case
// expects.
Json digest(const Bytes& b) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < b.size(); ++i) sum += b[i] * (i % 7 + 1);
  return {{"size", b.size()}, {"sum", sum}};
}

// With no "value" key the answer is a null Json, which the "no body means no arguments" case
// expects with status 200.
CommandResult echo(CallContext& ctx) { return CommandResult::ok(ctx.args.has("value") ? ctx.args.json("value") : Json()); }
CommandResult echo_data(CallContext& ctx) { return CommandResult::ok(ctx.args.has("data") ? ctx.args.json("data") : Json()); }
// Each run bumps g_runs. The refusal test compares it before and after to show that no handler
// ran.
CommandResult count(CallContext&) { return CommandResult::ok(++g_runs); }
CommandResult fail(CallContext&) { return CommandResult::error("写入失败: disk full"); }
CommandResult take_bytes(CallContext& ctx) { return CommandResult::ok(digest(ctx.args.bytes("data"))); }
CommandResult give_bytes(CallContext& ctx) {
  // Fills byte i with i % 251. For example, byte 252 is 1 and byte 260 is 9, which the JSON and
  // socket byte-answer checks rely on.
  Bytes b(static_cast<std::size_t>(ctx.args.number("size")));
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i % 251);
  return CommandResult::ok_bytes(std::move(b));
}
CommandResult nested_image(CallContext& ctx) {
  const Json& input = ctx.args.json("input");
  // decode_bytes accepts the payload in either form it can arrive in. A decoding failure becomes
  // the command's error reply instead of a crash.
  auto bytes = ctx.decode_bytes(input["data"]["bytes"]);
  if (!bytes) return CommandResult::error(bytes.failure());
  return CommandResult::ok(digest(*bytes));
}
// Tells how the nested payload arrived: lifted out of the JSON by the
// transport (a blob reference) or as the JSON array itself.
CommandResult nested_arrival(CallContext& ctx) {
  const Json& input = ctx.args.json("input");
  // A lifted payload arrives as a reference object such as {"$blob":0}. A payload left in place is
  // a JSON array, which is not an object.
  const bool lifted = input["data"]["bytes"].is_object();
  auto bytes = ctx.decode_bytes(input["data"]["bytes"]);
  if (!bytes) return CommandResult::error(bytes.failure());
  Json answer = digest(*bytes);
  answer["lifted"] = lifted;
  return CommandResult::ok(answer);
}
CommandResult wait_for_gate(CallContext&) {
  std::unique_lock<std::mutex> lock(g_gate_mu);
  // Waits at most 20s. If the gate never opens, the call still finishes and answers false instead
  // of hanging the worker.
  bool opened = g_gate_cv.wait_for(lock, 20s, [] { return g_gate_open; });
  return CommandResult::ok(opened);
}

// Built once as a function-local static and handed to the dispatcher by address, so it outlives
// every fixture. Rows read as name, argument list, sync or async kind, and handler. echo without
// "value" answers 200 while take_bytes without "data" is refused, so a true third field lets the
// key be absent.
const std::vector<CommandSpec>& test_table() {
  using enum ArgType;
  static const std::vector<CommandSpec> table = {
      {"echo", {{"value", Any, true}}, CommandKind::Sync, echo},
      {"echo_async", {{"value", Any, true}}, CommandKind::Async, echo},
      {"count", {}, CommandKind::Sync, count},
      {"fail", {}, CommandKind::Sync, fail},
      {"take_bytes", {{"path", Text}, {"data", Bytes}}, CommandKind::Sync, take_bytes},
      {"give_bytes", {{"size", Number}}, CommandKind::Sync, give_bytes},
      // The row declares the byte payload inside its object argument.
      {"nested_image", {{"input", Object, false, "data.bytes"}}, CommandKind::Async, nested_image},
      {"nested_declared", {{"input", Object, false, "data.bytes"}}, CommandKind::Async, nested_arrival},
      {"nested_undeclared", {{"input", Object}}, CommandKind::Async, nested_arrival},
      {"passthrough", {{"data", Any, true}}, CommandKind::Async, echo_data},
      {"wait_for_gate", {}, CommandKind::Async, wait_for_gate},
  };
  return table;
}

// ---- fixture ---------------------------------------------------------------

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server.start();
    ASSERT_TRUE(started) << started.error();
    port = server.port();
    token = server.token();
    host = "127.0.0.1:" + std::to_string(port);
    {
      std::lock_guard<std::mutex> lock(g_gate_mu);
      g_gate_open = false;
    }
  }
  // Opening the gate lets any wait_for_gate still blocked on a worker return before the executors
  // and server are torn down.
  void TearDown() override { open_gate(); }

  static void open_gate() {
    std::lock_guard<std::mutex> lock(g_gate_mu);
    g_gate_open = true;
    g_gate_cv.notify_all();
  }

  // The bearer form of the token. Cookie and query forms are exercised separately.
  Headers auth() const { return {{"Authorization", "Bearer " + token}}; }
  // A fresh Client per call, so each call uses its own connection. Auth comes first and extra
  // headers are appended after it.
  Reply call(const std::string& name, const std::string& body, Headers extra = {}) {
    Client c(port);
    Headers h = auth();
    h.insert(h.end(), extra.begin(), extra.end());
    return c.request("POST", "/ipc/" + name, body, h);
  }

  // Members are constructed in declaration order and destroyed in reverse. The dispatcher refers
  // to shared, cmd and pool, and the server refers to the dispatcher and events, so this order
  // must be kept.
  SharedRegistry shared;
  SerialExecutor cmd{"cmd"};
  TaskPool pool{"worker"};
  EventBus events;
  Dispatcher dispatcher{{&test_table()}, shared, cmd, pool};
  Server server{ServerOptions{}, dispatcher, events};
  std::uint16_t port = 0;
  std::string token, host;
};

// The process id keeps concurrent test runs apart. The name is used unescaped, so "a b%.txt" lands
// on disk literally.
std::filesystem::path temp_file(const std::string& name, const std::string& content) {
  auto p = std::filesystem::temp_directory_path() / ("fennlow-ipc-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

// ---- security ----------------------------------------------------------------

TEST_F(ServerTest, RefusesForeignOriginWrongHostAndMissingTokenBeforeRunning) {
  struct Case {
    const char* name;
    std::string method, target;
    Headers headers;
  };
  // Every case below must be refused with 403 and no Set-Cookie, whatever part of the check it
  // exercises.
  const std::string bearer = "Bearer " + token;
  const std::vector<Case> cases = {
      {"foreign origin", "POST", "/ipc/count", {{"Authorization", bearer}, {"Origin", "http://evil.example"}}},
      {"origin on another port", "POST", "/ipc/count", {{"Authorization", bearer}, {"Origin", "http://127.0.0.1:1"}}},
      {"null origin", "POST", "/ipc/count", {{"Authorization", bearer}, {"Origin", "null"}}},
      {"wrong host (DNS rebinding)", "POST", "/ipc/count", {{"Authorization", bearer}, {"Host", "evil.example:" + std::to_string(port)}}},
      {"host without port", "POST", "/ipc/count", {{"Authorization", bearer}, {"Host", "127.0.0.1"}}},
      {"missing token", "POST", "/ipc/count", {}},
      {"wrong token", "POST", "/ipc/count", {{"Authorization", "Bearer " + std::string(64, '0')}}},
      {"token in the query only", "POST", "/ipc/count?token=" + token, {}},
      {"other instance's cookie", "POST", "/ipc/count", {{"Cookie", "fennlow-token-1=" + token}}},
      {"event stream without token", "GET", "/events", {}},
      {"local file without token", "GET", "/local?path=/etc/hostname", {}},
      {"page event without token", "POST", "/emit/frontend-ready", {}},
      {"socket without token", "GET", "/ws", {{"Connection", "Upgrade"}, {"Upgrade", "websocket"},
                                              {"Sec-WebSocket-Version", "13"}, {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}},
      {"socket from a foreign page", "GET", "/ws", {{"Cookie", "fennlow-token-" + std::to_string(port) + "=" + token},
                                                    {"Origin", "http://evil.example"}, {"Connection", "Upgrade"},
                                                    {"Upgrade", "websocket"}, {"Sec-WebSocket-Version", "13"},
                                                    {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="}}},
      {"page from a rebound host", "GET", "/", {{"Host", "attacker.example:" + std::to_string(port)}}},
      {"token exchange with a wrong token", "POST", "/auth", {{"Authorization", "Bearer nope"}}},
  };
  // A snapshot taken before any case, so any handler run during the loop shows up as a difference.
  const int before = g_runs.load();
  bool page_events = false;
  // If a refused /emit request were delivered anyway, this listener would flip the flag.
  events.listen("frontend-ready", [&](const Json&) { page_events = true; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection per case, so one refusal cannot influence the next.
    Client client(port);
    Reply r = client.request(c.method, c.target, "{}", c.headers);
    EXPECT_EQ(r.status, 403);
    EXPECT_TRUE(r.header("set-cookie").empty());
  }
  EXPECT_EQ(g_runs.load(), before);  // nothing ran
  EXPECT_FALSE(page_events);
}

TEST_F(ServerTest, TokenExchangeSetsAStrictHttpOnlyCookieThatAuthorizes) {
  Client c(port);
  // The Origin is the page's own, so the exchange succeeds and returns 204 with a cookie.
  Reply r = c.request("POST", "/auth", "", {{"Authorization", "Bearer " + token}, {"Origin", "http://" + host}});
  ASSERT_EQ(r.status, 204);
  const std::string cookie = r.header("set-cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  // Keeps only "name=value", the part before the first ';', dropping the cookie attributes.
  const std::string pair = cookie.substr(0, cookie.find(';'));
  // The page's own origin under both loopback names is accepted.
  for (const std::string& origin : {"http://" + host, "http://localhost:" + std::to_string(port)}) {
    Reply ok = c.request("POST", "/ipc/echo", R"({"value":1})", {{"Cookie", pair}, {"Origin", origin}});
    EXPECT_EQ(ok.status, 200) << origin;
  }
}

// ---- call shapes -----------------------------------------------------------------

TEST_F(ServerTest, CallsAnswerWithJsonOrAJsonErrorString) {
  struct Case {
    const char* name;
    std::string command, body;
    int status;
    Json answer;
  };
  // A null answer on a non-200 case means only the string shape is checked. The byte-out-of-range
  // message has a variable tail, so it is checked by prefix after the loop.
  const std::vector<Case> cases = {
      {"value", "echo", R"({"value":{"a":[1,"x",null]}})", 200, {{"a", {1, "x", nullptr}}}},
      {"no body means no arguments", "echo", "", 200, nullptr},
      {"async", "echo_async", R"({"value":"ok"})", 200, "ok"},
      {"handler error", "fail", "{}", 400, "写入失败: disk full"},
      {"unknown command", "nope", "{}", 404, "command nope not found"},
      {"missing key", "take_bytes", R"({"path":"p"})", 400, "command take_bytes missing required key data"},
      {"wrong key spelling", "take_bytes", R"({"path":"p","Data":[1]})", 400, "command take_bytes missing required key data"},
      {"byte out of range passes through to the conversion error", "take_bytes", R"({"path":"p","data":[1,256]})", 400, nullptr},
      {"bytes", "take_bytes", R"({"path":"p","data":[3,2,1]})", 200, {{"size", 3}, {"sum", 3 * 1 + 2 * 2 + 1 * 3}}},
      {"free-form arrays stay JSON", "passthrough", R"({"data":[1,2,3]})", 200, {1, 2, 3}},
      {"nested image bytes", "nested_image",
       R"({"input":{"type":"image","data":{"bytes":[5,6],"width":1,"height":1}}})", 200, {{"size", 2}, {"sum", 5 + 12}}},
      {"not JSON", "echo", "{nope", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reply r = call(c.command, c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status) << r.body;
    EXPECT_EQ(r.header("content-type"), "application/json");
    Json got = Json::parse(r.body, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << r.body;
    if (c.status != 200) {
      EXPECT_TRUE(got.is_string()) << r.body;
    }
    // A 200 case is always compared exactly, even when the expected answer is null, as in the
    // empty-body case.
    if (!c.answer.is_null() || c.status == 200) {
      EXPECT_EQ(got, c.answer);
    }
  }
  // The conversion error names the key and the command.
  Reply r = call("take_bytes", R"({"path":"p","data":[1,256]})");
  // rfind(prefix, 0) == 0 is a starts-with test.
  EXPECT_EQ(Json::parse(r.body).get<std::string>().rfind("invalid args `data` for command `take_bytes`: ", 0), 0u) << r.body;
}

TEST_F(ServerTest, BytesTravelAsJsonArraysOrRaw) {
  // 1280*720*4 = 3,686,400 bytes from a fixed seed, so the digest is the same on every run.
  std::vector<std::uint8_t> frame(1280 * 720 * 4);
  std::mt19937 rng(7);
  for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
  const Json expected = digest(frame);

  // JSON number array in, and the same bytes in the binary call form.
  Reply json = call("take_bytes", R"({"path":"p","data":)" + ByteArrayWriter::to_string(frame) + "}");
  ASSERT_EQ(json.status, 200) << json.body.substr(0, 200);
  EXPECT_EQ(Json::parse(json.body), expected);
  // The envelope carries the JSON with {"$blob":0} pointing at its first attachment, frame.
  Reply binary = call("take_bytes", encode_envelope(R"({"path":"p","data":{"$blob":0}})", {&frame}),
                      {{"Content-Type", kEnvelopeContentType}});
  ASSERT_EQ(binary.status, 200) << binary.body;
  EXPECT_EQ(Json::parse(binary.body), expected);
  // Without a length (chunked), through the other reader.
  Reply chunked = call("take_bytes", R"({"path":"p","data":)" + ByteArrayWriter::to_string(frame) + "}",
                       {{"Transfer-Encoding", "chunked"}});
  ASSERT_EQ(chunked.status, 200) << chunked.body.substr(0, 200);
  EXPECT_EQ(Json::parse(chunked.body), expected);
  // Only the first 1000 bytes of the envelope are sent, so the attachment is cut short and the
  // call is refused with 400.
  Reply truncated = call("take_bytes", encode_envelope(R"({"path":"p","data":{"$blob":0}})", {&frame}).substr(0, 1000),
                         {{"Content-Type", kEnvelopeContentType}});
  EXPECT_EQ(truncated.status, 400);

  // A raw body is a bytes payload, which no keyed command accepts.
  Reply raw = call("take_bytes", "abc", {{"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(raw.status, 400);
  EXPECT_EQ(Json::parse(raw.body),
            "command take_bytes expected a value for key path but the IPC call used a bytes payload");

  // Byte answers: a JSON array by default, raw when asked for.
  Reply as_json = call("give_bytes", R"({"size":1000})");
  ASSERT_EQ(as_json.status, 200);
  Json arr = Json::parse(as_json.body);
  ASSERT_EQ(arr.size(), 1000u);
  // 252 % 251 = 1, per give_bytes's fill rule.
  EXPECT_EQ(arr[252], 1);
  Reply as_raw = call("give_bytes", R"({"size":1000})", {{"Accept", "application/octet-stream"}});
  ASSERT_EQ(as_raw.status, 200);
  EXPECT_EQ(as_raw.header("content-type"), "application/octet-stream");
  ASSERT_EQ(as_raw.body.size(), 1000u);
  // The raw answer matches the JSON answer byte for byte.
  for (std::size_t i = 0; i < 1000; ++i) ASSERT_EQ(static_cast<std::uint8_t>(as_raw.body[i]), arr[i].get<int>());
  // Zero bytes answer an empty JSON array, not null.
  EXPECT_EQ(Json::parse(call("give_bytes", R"({"size":0})").body), Json::array());
}

TEST_F(ServerTest, NestedBytesDeclaredOnTheRowTravelOnTheBinaryPath) {
  // Any command name works: the transport reads the payload's place from the
  // row, so a row that does not declare it gets the JSON array as sent.
  std::vector<std::uint8_t> pixels(64 * 64 * 4);
  // i*31 wraps modulo 256 when cast to uint8_t, giving a varied pattern.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  const std::string body = R"({"input":{"type":"image","data":{"width":64,"height":64,"bytes":)" +
                           ByteArrayWriter::to_string(pixels) + "}}}";
  Json expected = digest(pixels);
  struct Case {
    const char* command;
    Headers headers;
    bool lifted;
  };
  const Case cases[] = {
      {"nested_declared", {}, true},
      {"nested_declared", {{"Transfer-Encoding", "chunked"}}, true},
      {"nested_undeclared", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.headers.empty() ? "" : " chunked"));
    Reply r = call(c.command, body, c.headers);
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
    // expected is reused across cases, and only its "lifted" flag changes per case.
    expected["lifted"] = c.lifted;
    EXPECT_EQ(Json::parse(r.body), expected);
  }
}

TEST_F(ServerTest, KeepAliveConnectionCarriesManyCalls) {
  // One Client for all 50 calls. connected() stays true only if no response asked to close the
  // connection.
  Client c(port);
  for (int i = 0; i < 50; ++i) {
    Reply r = c.request("POST", "/ipc/echo", Json{{"value", i}}.dump(), auth());
    ASSERT_EQ(r.status, 200);
    ASSERT_EQ(Json::parse(r.body), i);
  }
  EXPECT_TRUE(c.connected());
}

// ---- events ----------------------------------------------------------------------

TEST_F(ServerTest, HostEventsReachStreamsAndPageEventsReachTheHost) {
  // The constructor already consumed the subscription comment, so next() returns the first data
  // block.
  EventStream stream(port, token);
  ASSERT_EQ(stream.status(), 200);
  events.emit_to_pages("python-status", {{"status", "ready"}, {"port", 8000}});
  Json got = Json::parse(stream.next());
  EXPECT_EQ(got, (Json{{"event", "python-status"}, {"payload", {{"status", "ready"}, {"port", 8000}}}}));

  // The listener fulfils the promise from the server's side, and the test waits on it with a
  // timeout.
  std::promise<Json> ready;
  events.listen("frontend-ready", [&](const Json& payload) { ready.set_value(payload); });
  Client c(port);
  Reply r = c.request("POST", "/emit/frontend-ready", R"({"from":"test"})", auth());
  EXPECT_EQ(r.status, 200);
  auto f = ready.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(f.get(), (Json{{"from", "test"}}));
}

// ---- local media -------------------------------------------------------------------

TEST_F(ServerTest, LocalFilesStreamWithRanges) {
  // 100000 bytes cycling a..z, so any range can be checked by substr.
  std::string content(100000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  auto path = temp_file("clip.mp4", content);
  const std::string target = "/local?path=" + path.string();  // no characters needing escapes
  struct Case {
    const char* range;
    int status;
    std::size_t first, length;
    std::string content_range;
  };
  const std::vector<Case> cases = {
      {"", 200, 0, content.size(), ""},
      {"bytes=0-99", 206, 0, 100, "bytes 0-99/100000"},
      {"bytes=99990-", 206, 99990, 10, "bytes 99990-99999/100000"},
      {"bytes=-5", 206, 99995, 5, "bytes 99995-99999/100000"},
      {"bytes=50000-50000", 206, 50000, 1, "bytes 50000-50000/100000"},
      {"bytes=100000-", 416, 0, 0, "bytes */100000"},
  };
  Client c(port);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.range);
    Headers h = auth();
    // An empty range string means no Range header is sent, which gives the full 200 answer.
    if (*k.range) h.push_back({"Range", k.range});
    Reply r = c.request("GET", target, "", h);
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.body, content.substr(k.first, k.length));
    EXPECT_EQ(r.header("content-range"), k.content_range);
    EXPECT_EQ(r.header("accept-ranges"), "bytes");
    if (k.status != 416) {
      EXPECT_EQ(r.header("content-type"), "video/mp4");
    }
  }
  // The test client skips the body for HEAD, yet Content-Length still reports the full 100000.
  Reply head = c.request("HEAD", target, "", auth());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), "100000");
  // Percent-encoded paths (as the page's helper writes them) resolve too.
  auto spaced = temp_file("a b%.txt", "hello");
  // The space is written as %20 and the percent sign as %25. The name prefix must match what
  // temp_file built.
  const std::string encoded =
      spaced.parent_path().string() + "/fennlow-ipc-" + std::to_string(::getpid()) + "-a%20b%25.txt";
  Reply r = c.request("GET", "/local?path=" + encoded, "", auth());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(c.request("GET", "/local?path=/no/such/file", "", auth()).status, 404);
  std::filesystem::remove(path);
  std::filesystem::remove(spaced);
}

// ---- the embedded page ---------------------------------------------------------------

TEST_F(ServerTest, ServesTheEmbeddedPageWithTypes) {
  // At least the index page and one other asset are embedded.
  ASSERT_GT(asset_count(), 1u);
  Client c(port);
  Reply index = c.request("GET", "/?token=" + token);
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(index.header("referrer-policy"), "no-referrer");
  EXPECT_EQ(index.header("cache-control"), "no-cache");
  // The page's own script (content-hashed); the import map before it names
  // the shared runtime under its plain name.
  std::size_t at = index.body.find("/assets/index-");
  ASSERT_NE(at, std::string::npos);
  std::string script = index.body.substr(at, index.body.find('"', at) - at);
  Reply js = c.request("GET", script);
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("content-type"), "text/javascript; charset=utf-8");
  // The served size equals the embedded asset's stored size.
  EXPECT_EQ(js.body.size(), find_asset(script)->size);
  EXPECT_EQ(js.header("cache-control"), "public, max-age=31536000, immutable");
  EXPECT_EQ(c.request("GET", "/missing.js").status, 404);
}

// ---- concurrency ---------------------------------------------------------------------

TEST_F(ServerTest, SyncCallsAnswerWhileALongAsyncCallIsInFlight) {
  // The slow call runs on its own thread. The 100ms sleep gives it time to reach the handler
  // before the echo calls start.
  auto slow = std::async(std::launch::async, [&] { return call("wait_for_gate", "{}"); });
  std::this_thread::sleep_for(100ms);
  for (int i = 0; i < 20; ++i) {
    Reply r = call("echo", Json{{"value", i}}.dump());
    ASSERT_EQ(r.status, 200);
  }
  // The gate is still closed, so the slow call is still blocked even though all 20 echo calls were
  // answered.
  EXPECT_EQ(slow.wait_for(0ms), std::future_status::timeout);  // still waiting
  open_gate();
  Reply r = slow.get();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(Json::parse(r.body), true);
}

// 1,000 calls in flight at once on one socket, sync and async mixed, while a
// blocked async call holds a worker: every id is answered exactly once with
// its own value.
TEST_F(ServerTest, AThousandConcurrentCallsAllAnswer) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  // The socket is authorized by the bearer header rather than a cookie.
  testing::PageSocket socket(port, host, {{"Authorization", "Bearer " + token}});
  auto& ws = socket.ws;

  // Over HTTP, this call holds a worker blocked for the whole exchange.
  auto blocked = std::async(std::launch::async, [&] { return call("wait_for_gate", "{}"); });
  constexpr int kCalls = 1000;
  for (int i = 0; i < kCalls; ++i) {
    // Odd ids go to the sync echo and even ids to echo_async. Each message is a header JSON line,
    // a newline, then the arguments. The value i*3 differs from the id, so a mixed-up answer is
    // caught.
    const char* cmd = i % 2 ? "echo" : "echo_async";
    ws.text(true);
    ws.write(net::buffer(Json{{"id", i}, {"cmd", cmd}}.dump() + "\n" + Json{{"value", i * 3}}.dump()));
  }
  // One binary call and one unknown name in the same stream.
  std::vector<std::uint8_t> blob = {1, 2, 3};
  ws.binary(true);
  ws.write(net::buffer(encode_envelope(R"({"id":"bin","cmd":"take_bytes"})" "\n" R"({"path":"p","data":{"$blob":0}})", {&blob})));
  ws.text(true);
  ws.write(net::buffer(std::string(R"({"id":"x","cmd":"nope"})" "\n{}")));

  std::set<int> answered;
  bool saw_binary = false, saw_unknown = false;
  // kCalls + 2 answers are read, one per call plus the binary call and the unknown one. No order
  // is assumed.
  for (int n = 0; n < kCalls + 2; ++n) {
    beast::flat_buffer buf;
    ws.read(buf);
    Json msg = Json::parse(beast::buffers_to_string(buf.data()));
    if (msg["id"] == "bin") {
      EXPECT_EQ(msg["ok"], digest(blob));
      saw_binary = true;
    } else if (msg["id"] == "x") {
      EXPECT_EQ(msg["err"], "command nope not found");
      EXPECT_EQ(msg["code"], "not_found");
      saw_unknown = true;
    } else {
      int id = msg["id"].get<int>();
      EXPECT_EQ(msg["ok"], id * 3);
      // insert returns false for an id already seen, which flags a duplicate answer.
      EXPECT_TRUE(answered.insert(id).second) << "answered twice: " << id;
    }
  }
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kCalls));
  EXPECT_TRUE(saw_binary);
  EXPECT_TRUE(saw_unknown);
  open_gate();
  EXPECT_EQ(blocked.get().status, 200);
}

TEST_F(ServerTest, ByteAnswersAndPushedEventsOverTheSocket) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  // Here the socket is authorized by the port-named cookie plus the page's own Origin.
  testing::PageSocket socket(port, host,
                             {{"Cookie", "fennlow-token-" + std::to_string(port) + "=" + token},
                              {"Origin", "http://" + host}});
  auto& ws = socket.ws;
  // A page event over the socket.
  std::promise<Json> ready;
  events.listen("frontend-ready", [&](const Json& p) { ready.set_value(p); });
  // A header naming the event, then the payload line, here null.
  ws.write(net::buffer(std::string("{\"emit\":\"frontend-ready\"}\nnull")));
  auto f = ready.get_future();
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);

  ws.write(net::buffer(std::string(R"({"id":1,"cmd":"give_bytes"})" "\n" R"({"size":300})")));
  beast::flat_buffer buf;
  ws.read(buf);
  ASSERT_TRUE(ws.got_binary());
  std::string frame = beast::buffers_to_string(buf.data());
  // The frame starts with a 4-byte field holding the header length. Its low two bytes are read
  // little-endian, and the JSON header starts at offset 4 with the raw bytes after it.
  std::uint32_t header_len = static_cast<std::uint8_t>(frame[0]) | (static_cast<std::uint8_t>(frame[1]) << 8);
  EXPECT_EQ(Json::parse(frame.substr(4, header_len)), (Json{{"id", 1}}));
  std::string bytes = frame.substr(4 + header_len);
  ASSERT_EQ(bytes.size(), 300u);
  // 260 % 251 = 9.
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[260]), 9);

  // A pushed event arrives as a text message with the same shape as on the event stream.
  events.emit_to_pages("python-event", {{"type", "progress"}, {"value", 0.5}});
  buf.clear();
  ws.read(buf);
  EXPECT_EQ(Json::parse(beast::buffers_to_string(buf.data())),
            (Json{{"event", "python-event"}, {"payload", {{"type", "progress"}, {"value", 0.5}}}}));
}

// The page's form of a call with bytes: the call announces the sizes of its
// attachments, which follow as binary messages. Each error is answered once
// the announced messages are through (none of them is mistaken for a call),
// and the session goes on.
TEST_F(ServerTest, AttachmentsFollowTheirCallAsBinaryMessages) {
  namespace beast = boost::beast;
  namespace net = boost::asio;
  testing::PageSocket socket(port, host, {{"Authorization", "Bearer " + token}});
  auto& ws = socket.ws;
  auto text = [&](const std::string& s) {
    ws.text(true);
    ws.write(net::buffer(s));
  };
  auto binary = [&](const Bytes& b) {
    ws.binary(true);
    ws.write(net::buffer(b));
  };
  auto answer = [&] {
    beast::flat_buffer buf;
    ws.read(buf);
    return Json::parse(beast::buffers_to_string(buf.data()));
  };

  // Larger than the session's read piece, in a nested argument.
  Bytes big(3 * 1024 * 1024 + 7);
  std::mt19937 rng(7);
  for (auto& b : big) b = static_cast<std::uint8_t>(rng());
  // "blobs" announces each attachment's size in order, and {"$blob":0} refers to the first one.
  text(R"({"id":1,"cmd":"nested_image","blobs":[)" + std::to_string(big.size()) + "]}\n" +
       R"({"input":{"data":{"bytes":{"$blob":0}}}})");
  binary(big);
  EXPECT_EQ(answer(), (Json{{"id", 1}, {"ok", digest(big)}}));
  text(R"({"id":2,"cmd":"take_bytes","blobs":[0]})" "\n" R"({"path":"p","data":{"$blob":0}})");
  // A zero-length attachment still counts as the announced one and gives a digest of size 0 and
  // sum 0.
  binary({});
  EXPECT_EQ(answer(), (Json{{"id", 2}, {"ok", digest({})}}));

  struct Case {
    const char* name;
    std::string call;
    std::vector<Bytes> follow;
    std::string error;
    const char* code;
  };
  const std::string take = R"("cmd":"take_bytes")";
  const std::string args = "\n" R"({"path":"p","data":{"$blob":0}})";
  // Each case sends exactly the binary messages listed in follow, after which the error must
  // arrive with no stray answer to those messages.
  const std::vector<Case> cases = {
      {"longer than announced", R"({"id":10,)" + take + R"(,"blobs":[4]})" + args, {Bytes(5)},
       "invalid message: attachment 0 is longer than the 4 bytes announced", "invalid_argument"},
      {"shorter than announced", R"({"id":11,)" + take + R"(,"blobs":[4,2]})" + args, {Bytes(3), Bytes(2)},
       "invalid message: attachment 0 has 3 bytes, not the 4 announced", "invalid_argument"},
      {"unknown command", R"({"id":12,"cmd":"nope","blobs":[2]})" "\n{}", {Bytes(2)}, "command nope not found",
       "not_found"},
      {"sizes that are not byte counts", R"({"id":13,)" + take + R"(,"blobs":[-1]})" + args, {},
       "invalid message: blobs must be a list of byte counts", "invalid_argument"},
      {"a reference without its attachment", R"({"id":14,)" + take + R"(,"blobs":[]})" + args, {},
       "invalid args `data` for command `take_bytes`", "invalid_argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    text(c.call);
    for (const auto& b : c.follow) binary(b);
    Json a = answer();
    // The error is matched by prefix because some messages go on with more detail.
    EXPECT_EQ(a["err"].get<std::string>().rfind(c.error, 0), 0u) << a;
    EXPECT_EQ(a["code"], c.code);
  }
  // A call whose attachment never comes is answered when the next one arrives.
  text(R"({"id":20,)" + take + R"(,"blobs":[2]})" + args);
  text(R"({"id":21,"cmd":"echo"})" "\n" R"({"value":"still here"})");
  EXPECT_EQ(answer()["err"], "invalid message: the call's attachments did not follow it");
  EXPECT_EQ(answer(), (Json{{"id", 21}, {"ok", "still here"}}));
}

}  // namespace
}  // namespace fennlow::ipc
