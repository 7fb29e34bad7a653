/*
 * Exercises Dispatcher against a small table of test handlers, with Sync rows run on a
 * SerialExecutor and Async rows on a TaskPool. It checks argument-error texts, values reaching
 * handlers, blob attachments and raw payloads, unknown commands and concurrency. Each call is
 * dispatched with a callback that fulfils a promise, and the test thread blocks on the future, so
 * results are always read back on the test thread. The slow handler spins on a global flag, which
 * lets a test hold an Async command open while other calls run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"

using namespace fennlow;
using namespace std::chrono_literals;

namespace {

// Answers [path, quality], with null when the optional quality is absent or null. A quality of 2
// comes back as 2.0, matching the "expected f64" wording in the error cases.
CommandResult echo(CallContext& ctx) {
  Json out = Json::array();
  out.push_back(ctx.args.text("path"));
  out.push_back(ctx.args.has("quality") ? Json(ctx.args.number("quality")) : Json(nullptr));
  return CommandResult::ok(out);
}

// Answers [count, sum of byte values]. For {0, 255, 7} that is [3, 262]; for 1000 bytes of value 2
// it is [1000, 2000].
CommandResult byte_count(CallContext& ctx) {
  const Bytes& b = ctx.args.bytes("data");
  unsigned sum = 0;
  for (auto v : b) sum += v;
  return CommandResult::ok(Json::array({b.size(), sum}));
}

CommandResult texts(CallContext& ctx) { return CommandResult::ok(ctx.args.texts("args")); }

// Reads a key its row does not list (a spelling slip).
CommandResult misread(CallContext& ctx) { return CommandResult::ok(ctx.args.text("Path")); }

CommandResult throws(CallContext&) { throw std::runtime_error("boom"); }

// Shared by every use of the slow handler. The test resets it before dispatching, and the handler
// keeps a pool thread busy until it is set.
std::atomic<bool> release_slow{false};
CommandResult slow(CallContext&) {
  while (!release_slow) std::this_thread::sleep_for(1ms);
  return CommandResult::ok("slow done");
}

// The row marks "data.bytes" inside the input object; decode_bytes turns the {"$blob": 0} found
// there into attachment bytes. A decoding failure is passed back as the call's error.
CommandResult nested_bytes(CallContext& ctx) {
  auto b = ctx.decode_bytes(ctx.args.json("input")["data"]["bytes"]);
  if (!b) return CommandResult::error(b.failure());
  return CommandResult::ok_bytes(*b);
}

// Each row gives a name, its arguments (name, type, optional flag, nested path), Sync or Async,
// and the handler.
const std::vector<CommandSpec> kTable = {
    {"echo", {{"path", ArgType::Text}, {"quality", ArgType::Number, true}}, CommandKind::Sync, echo},
    {"bytes", {{"data", ArgType::Bytes}}, CommandKind::Sync, byte_count},
    {"texts", {{"args", ArgType::TextArray}}, CommandKind::Async, texts},
    {"throws", {}, CommandKind::Sync, throws},
    {"slow", {}, CommandKind::Async, slow},
    {"nested", {{"input", ArgType::Object, false, "data.bytes"}}, CommandKind::Async, nested_bytes},
    {"misread", {{"path", ArgType::Text}}, CommandKind::Sync, misread},
};

// The dispatcher is declared last, so it is built after the registry and executors it refers to
// and destroyed before them.
struct Fixture : ::testing::Test {
  SharedRegistry shared;
  SerialExecutor cmd{"cmd"};
  TaskPool pool{"worker"};
  Dispatcher dispatcher{{&kTable}, shared, cmd, pool};

  // The promise is captured by reference. This works because f.get() waits for the answer before
  // the function returns. An unknown name never answers, so after a failed EXPECT_TRUE the f.get()
  // would wait indefinitely.
  CommandResult call_input(const std::string& name, CallInput in) {
    std::promise<CommandResult> p;
    auto f = p.get_future();
    bool found = dispatcher.dispatch(name, std::move(in), [&](CommandResult r) { p.set_value(std::move(r)); });
    EXPECT_TRUE(found);
    return f.get();
  }
  CommandResult call(const std::string& name, Json args) {
    CallInput in;
    in.args = std::move(args);
    return call_input(name, std::move(in));
  }
};

}  // namespace

// Every case must fail with exactly this text. "Path" with a capital letter does not count as
// path, so it reads as missing. A handler asking for a key its row lacks gets an error, not a
// crash.
TEST_F(Fixture, ArgumentErrorTexts) {
  struct Case {
    const char* command;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"echo", Json::object(), "command echo missing required key path"},
      {"echo", {{"Path", "x"}}, "command echo missing required key path"},
      {"echo", {{"path", 5}}, "invalid args `path` for command `echo`: invalid type: integer `5`, expected a string"},
      {"echo", {{"path", nullptr}}, "invalid args `path` for command `echo`: invalid type: null, expected a string"},
      {"echo", {{"path", "x"}, {"quality", "high"}},
       "invalid args `quality` for command `echo`: invalid type: string \"high\", expected f64"},
      {"bytes", {{"data", {1, 256}}}, "invalid args `data` for command `bytes`: invalid value: integer `256`, expected u8"},
      {"bytes", {{"data", {1, -1}}}, "invalid args `data` for command `bytes`: invalid value: integer `-1`, expected u8"},
      {"bytes", {{"data", {1.5}}}, "invalid args `data` for command `bytes`: invalid type: floating point `1.5`, expected u8"},
      {"bytes", {{"data", "abc"}}, "invalid args `data` for command `bytes`: invalid type: string \"abc\", expected a sequence"},
      {"texts", {{"args", {"a", 1}}}, "invalid args `args` for command `texts`: invalid type: integer `1`, expected a string"},
      {"texts", {{"args", Json::object()}}, "invalid args `args` for command `texts`: invalid type: map, expected a sequence"},
      {"throws", Json::object(), "boom"},
      {"misread", {{"path", "x"}}, "no argument `Path` in this command's row"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.is_error()) << c.command << " " << c.args.dump();
    EXPECT_EQ(r.error_text(), c.error) << c.args.dump();
  }
}

// An explicit null quality is treated the same as leaving it out.
TEST_F(Fixture, ValuesReachTheHandler) {
  EXPECT_EQ(call("echo", {{"path", "a"}}).json(), Json::array({"a", nullptr}));
  EXPECT_EQ(call("echo", {{"path", "a"}, {"quality", nullptr}}).json(), Json::array({"a", nullptr}));
  EXPECT_EQ(call("echo", {{"path", "a"}, {"quality", 2}}).json(), Json::array({"a", 2.0}));
  EXPECT_EQ(call("bytes", {{"data", {0, 255, 7}}}).json(), Json::array({3, 262}));
  EXPECT_EQ(call("texts", {{"args", {"-i", "a b"}}}).json(), Json::array({"-i", "a b"}));
}

// {"$blob": 0} refers to the first entry of attachments.blobs. With raw_bytes_payload set there
// are no keyed args, so the Bytes argument fails with the text below.
TEST_F(Fixture, BlobAttachmentsAndRawPayloads) {
  CallInput in;
  in.args = {{"data", {{"$blob", 0}}}};
  in.attachments.blobs.push_back(Bytes(1000, 2));
  EXPECT_EQ(call_input("bytes", std::move(in)).json(), Json::array({1000, 2000}));

  CallInput nested;
  nested.args = {{"input", {{"type", "image"}, {"data", {{"bytes", {{"$blob", 0}}}}}}}};
  nested.attachments.blobs.push_back(Bytes{9, 8});
  auto r = call_input("nested", std::move(nested));
  ASSERT_TRUE(r.is_bytes());
  EXPECT_EQ(r.bytes(), (Bytes{9, 8}));

  CallInput raw;
  raw.raw_bytes_payload = true;
  EXPECT_EQ(call_input("bytes", std::move(raw)).error_text(),
            "command bytes expected a value for key data but the IPC call used a bytes payload");
}

TEST_F(Fixture, UnknownCommandIsNotHandled) {
  bool answered = false;
  EXPECT_FALSE(dispatcher.dispatch("nope", CallInput{}, [&](CommandResult) { answered = true; }));
  EXPECT_FALSE(answered);
}

// echo is Sync and texts is Async. Twenty rounds of each finish while slow still holds a pool
// thread, so neither kind waits on it.
TEST_F(Fixture, SlowAsyncCommandDoesNotDelaySyncOrAsyncCalls) {
  release_slow = false;
  std::promise<CommandResult> slow_done;
  dispatcher.dispatch("slow", CallInput{}, [&](CommandResult r) { slow_done.set_value(std::move(r)); });
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(call("echo", {{"path", "x"}}).json()[0], "x");
    EXPECT_EQ(call("texts", {{"args", {"y"}}}).json()[0], "y");
  }
  release_slow = true;
  EXPECT_EQ(slow_done.get_future().get().json(), "slow done");
}

// Odd i calls echo and even i calls texts, and each callback checks that its own i came back.
// Callbacks may run on several threads, so the atomic counter sets the promise exactly once, on
// the 1000th answer.
TEST_F(Fixture, ThousandConcurrentCallsAllAnswered) {
  constexpr int kCalls = 1000;
  std::atomic<int> answered{0};
  std::promise<void> all;
  for (int i = 0; i < kCalls; ++i) {
    const char* name = i % 2 ? "echo" : "texts";
    Json args = i % 2 ? Json{{"path", std::to_string(i)}} : Json{{"args", {std::to_string(i)}}};
    CallInput in;
    in.args = args;
    dispatcher.dispatch(name, std::move(in), [&, i](CommandResult r) {
      EXPECT_EQ(r.json()[0], std::to_string(i));
      if (++answered == kCalls) all.set_value();
    });
  }
  ASSERT_EQ(all.get_future().wait_for(30s), std::future_status::ready);
}
