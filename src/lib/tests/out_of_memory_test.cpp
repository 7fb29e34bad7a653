// Memory running out in the middle of a call: the call fails, the program
// lives. Allocations from a chosen size up are refused by the replaced
// global operator new below (off unless a test switches it on), and each
// case runs in a child process so that a regression (std::terminate from a
// destructor) fails the case instead of ending the test binary.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <new>
#include <string>

#include "lib/commands/dispatcher.hpp"
#include "lib/commands/json_parse.hpp"
#include "lib/runtime/executors.hpp"

namespace {
std::atomic<std::size_t> g_refuse_from{std::numeric_limits<std::size_t>::max()};

void* allocate(std::size_t size) {
  if (size >= g_refuse_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

using namespace fennlow;

namespace {

constexpr std::size_t kOneMiB = 1u << 20;

std::string zeros_array(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
  return s + "]";
}

// Runs `scenario` in a child; the case passes when the child ends with 0
// (the scenario held) rather than with 1 (it did not) or a signal.
void in_child(const std::function<bool()>& scenario) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(scenario() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(OutOfMemory, PartialDocumentsAreReleasedWithoutAllocating) {
  // 200,000 values: the array's storage grows 1 MiB -> 2 MiB, and the
  // second step is refused while the first 65,536 values are in place. The
  // destructor of that partial array would ask for another 1 MiB.
  in_child([] {
    const std::string text = zeros_array(200000);
    g_refuse_from = kOneMiB;
    auto parsed = parse_json_limited<Json>(text);
    g_refuse_from = std::numeric_limits<std::size_t>::max();
    std::fprintf(stderr, "%s\n", parsed ? "parsed" : parsed.error().c_str());
    return !parsed && parsed.error() == "JSON too large for the available memory";
  });
  // A whole document released while nothing large can be allocated.
  in_child([] {
    auto parsed = parse_json_limited<nlohmann::json>("{\"a\":" + zeros_array(100000) + ",\"b\":[[" +
                                                     zeros_array(100000) + "]]}");
    if (!parsed) return false;
    g_refuse_from = 64;
    release_json(*parsed);
    const bool released = parsed->is_null();
    g_refuse_from = std::numeric_limits<std::size_t>::max();
    return released;
  });
}

CommandResult exhausts_memory(CallContext& ctx) {
  // The argument stays alive while the handler fails.
  if (ctx.args.json("value").size() != 100000) return CommandResult::error("wrong argument");
  std::string huge(64 * kOneMiB, 'x');
  return CommandResult::ok(huge.size());
}

TEST(OutOfMemory, ACallThatRunsOutOfMemoryFailsAndTheProgramGoesOn) {
  in_child([] {
    static const std::vector<CommandSpec> rows = {
        {"store_value", {{"value", ArgType::Any}}, CommandKind::Async, exhausts_memory},
        {"echo", {{"value", ArgType::Any}}, CommandKind::Sync,
         [](CallContext& ctx) { return CommandResult::ok(ctx.args.json("value")); }},
    };
    SharedRegistry shared;
    SerialExecutor cmd{"test-cmd"};
    TaskPool pool{"test-worker", 1};
    Dispatcher dispatcher({&rows}, shared, cmd, pool);
    auto call = [&](const char* name, Json args) {
      std::promise<CommandResult> answer;
      CallInput input;
      input.args = std::move(args);
      dispatcher.dispatch(name, std::move(input), [&](CommandResult r) { answer.set_value(std::move(r)); });
      return answer.get_future().get();
    };
    Json big = Json::object();
    big["value"] = *parse_json_limited<Json>(zeros_array(100000));
    // From here on nothing of a megabyte or more can be allocated: copying
    // the argument, destroying it whole or the handler's buffer would need it.
    g_refuse_from = kOneMiB;
    CommandResult failed = call("store_value", std::move(big));
    CommandResult after = call("echo", Json{{"value", "still here"}});
    g_refuse_from = std::numeric_limits<std::size_t>::max();
    std::fprintf(stderr, "%s | %s\n", failed.is_error() ? failed.error_text().c_str() : "ok",
                 after.is_error() ? after.error_text().c_str() : after.json().dump().c_str());
    return failed.is_error() && failed.error_text() == std::string(kOutOfMemory) + "std::bad_alloc" &&
           !after.is_error() && after.json() == "still here";
  });
}

}  // namespace
