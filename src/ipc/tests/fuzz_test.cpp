// A seeded generator over the call decoders (ipc/fuzz/call_decoding.hpp):
// mutated real bodies and generated JSON with deep nesting, non-string
// fields and lying lengths, for a fixed budget. Runs in every test pass
// and under the sanitizers; the same harness is a libFuzzer target in
// clang builds. FENNLOW_FUZZ_INPUTS / FENNLOW_FUZZ_SECONDS change the
// budget.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ipc/envelope.hpp"
#include "ipc/fuzz/call_decoding.hpp"

namespace fennlow::ipc {
namespace {

using Rng = std::mt19937_64;

std::size_t env_number(const char* name, std::size_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? static_cast<std::size_t>(std::strtoull(v, nullptr, 10)) : fallback;
}

// Selector bytes: the form is selector % 5 (see call_decoding.cpp), the low
// three bits say how many trailing bytes cut the body into pieces.
std::string with_selector(unsigned form, unsigned cuts, const std::string& body) {
  return std::string(1, static_cast<char>(form + 5 * (cuts & 7) % 250)) + body;
}

std::string random_json(Rng& rng, int depth, int max_depth) {
  const unsigned pick = rng() % (depth >= max_depth ? 6 : 9);
  switch (pick) {
    case 0: return "null";
    case 1: return rng() % 2 ? "true" : "false";
    case 2: return std::to_string(static_cast<std::int64_t>(rng() % 600) - 100);
    case 3: return "1.5e" + std::to_string(rng() % 400);
    case 4: return "\"s\\u00e9\\n" + std::string(rng() % 4, 'x') + "\"";
    case 5: return "{\"$blob\":" + std::to_string(rng() % 4) + "}";
    case 6: {
      std::string s = "[";
      for (unsigned i = 0, n = rng() % 5; i < n; ++i) s += (i ? "," : "") + random_json(rng, depth + 1, max_depth);
      return s + "]";
    }
    default: {
      static const char* keys[] = {"path", "data", "input", "bytes", "value", "names", "flag", "n", "options", "cmd", "id"};
      std::string s = "{";
      for (unsigned i = 0, n = rng() % 5; i < n; ++i) {
        s += std::string(i ? "," : "") + "\"" + keys[rng() % 11] + "\":" + random_json(rng, depth + 1, max_depth);
      }
      return s + "}";
    }
  }
}

std::string deep(Rng& rng) {
  const std::size_t n = 400 + rng() % 4000;
  const bool objects = rng() % 2;
  std::string open, close;
  for (std::size_t i = 0; i < n; ++i) open += objects ? "{\"a\":" : "[";
  close = std::string(n, objects ? '}' : ']');
  if (rng() % 3 == 0) close.resize(close.size() / 2);  // unterminated
  return open + "1" + close;
}

// Bodies as the page and the tests send them.
std::vector<std::string> seeds() {
  const std::vector<std::uint8_t> blob = {1, 2, 3};
  std::vector<std::string> s = {
      with_selector(0, 0, R"({"path":"a","data":[1,2,3],"names":["x"],"flag":true,"n":2.5,"options":{},"value":[1]})"),
      with_selector(0, 3, R"({"input":{"type":"image","data":{"bytes":[5,6,255,0],"width":1}}})"),
      with_selector(1, 2, encode_envelope(R"({"path":"a","data":{"$blob":0}})", {&blob})),
      with_selector(2, 0, "raw bytes"),
      with_selector(3, 1, "{\"id\":1,\"cmd\":\"all_types\"}\n{\"path\":\"p\",\"data\":[9,8]}"),
      with_selector(3, 0, "{\"id\":2,\"cmd\":5}\n{}"),
      with_selector(3, 0, "{\"id\":[1],\"cmd\":[1]}\n"),
      with_selector(4, 2, "GET /local?path=/tmp/a%00b&x=%zz"),
      with_selector(4, 0, "POST /ipc/all_types"),
  };
  return s;
}

void mutate(Rng& rng, std::string& s, const std::vector<std::string>& pool) {
  static const char* tokens[] = {"[", "]", "{", "}", "\"", ":", ",", "\n", "0", "255", "256", "-1", "1e999",
                                 "\\", "\\u0000", "{\"$blob\":0}", "\"cmd\":", "\"id\":", "null", "\xff\xff\xff\x7f"};
  for (unsigned m = 0, n = 1 + rng() % 6; m < n; ++m) {
    const std::size_t at = s.size() > 1 ? 1 + rng() % (s.size() - 1) : s.size();
    switch (rng() % 6) {
      case 0:
        if (at < s.size()) s[at] = static_cast<char>(rng());
        break;
      case 1:
        s.insert(at, tokens[rng() % (sizeof tokens / sizeof *tokens)]);
        break;
      case 2:
        if (at < s.size()) s.erase(at, rng() % 16);
        break;
      case 3:
        if (at < s.size()) s.insert(at, s.substr(at, rng() % 64));
        break;
      case 4: {
        const std::string& other = pool[rng() % pool.size()];
        if (other.size() > 1) s.insert(at, other.substr(1 + rng() % (other.size() - 1)));
        break;
      }
      default:
        s[0] = static_cast<char>(rng());  // another form, other cuts
    }
  }
  if (s.size() > 400000) s.resize(400000);
}

std::string generate(Rng& rng, const std::vector<std::string>& pool) {
  switch (rng() % 4) {
    case 0: {
      std::string s = pool[rng() % pool.size()];
      mutate(rng, s, pool);
      return s;
    }
    case 1: {  // generated arguments over every path
      const std::string args = random_json(rng, 0, 6);
      switch (rng() % 3) {
        case 0: return with_selector(0, rng() % 8, args);
        case 1: {
          std::vector<std::uint8_t> b(rng() % 16);
          return with_selector(1, rng() % 8, encode_envelope(args, {&b, &b}));
        }
        default: return with_selector(3, rng() % 8, "{\"id\":" + random_json(rng, 0, 2) + ",\"cmd\":" +
                                                         (rng() % 2 ? "\"all_types\"" : random_json(rng, 0, 2)) + "}\n" + args);
      }
    }
    case 2: {  // deep nesting wherever JSON is read
      const std::string d = deep(rng);
      switch (rng() % 5) {
        case 0: return with_selector(0, rng() % 8, "{\"value\":" + d + "}");
        case 1: return with_selector(0, rng() % 8, "{\"input\":{\"data\":{\"bytes\":" + d + "}}}");
        case 2: return with_selector(3, 0, "{\"id\":" + d + ",\"cmd\":\"all_types\"}\n{}");
        case 3: return with_selector(3, 0, "{\"id\":1,\"cmd\":\"all_types\"}\n{\"path\":\"p\",\"options\":" + d + "}");
        default: return with_selector(1, 0, encode_envelope("{\"value\":" + d + "}", {}));
      }
    }
    default: {  // envelopes whose lengths lie
      std::string s(1, static_cast<char>(1 + 5 * (rng() % 8)));
      for (int i = 0; i < 3; ++i) {
        std::uint32_t len = rng() % 3 ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(rng() % 32);
        for (int b = 0; b < 4; ++b) s += static_cast<char>((len >> (8 * b)) & 0xff);
        s += std::string(rng() % 40, '{');
      }
      return s;
    }
  }
}

TEST(FuzzCallDecoding, SeededInputsNeitherCrashNorThrow) {
  const std::size_t max_inputs = env_number("FENNLOW_FUZZ_INPUTS", 40000);
  const auto budget = std::chrono::seconds(env_number("FENNLOW_FUZZ_SECONDS", 20));
  const std::uint64_t seed = env_number("FENNLOW_FUZZ_SEED", 20261213);
  Rng rng(seed);
  const std::vector<std::string> pool = seeds();
  const auto start = std::chrono::steady_clock::now();
  std::size_t tried = 0, escaped = 0;
  for (const auto& s : pool) {
    fuzz::decode_one(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    ++tried;
  }
  while (tried < max_inputs && std::chrono::steady_clock::now() - start < budget) {
    const std::string input = generate(rng, pool);
    try {
      fuzz::decode_one(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    } catch (...) {
      ++escaped;
    }
    ++tried;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[fuzz] seed %llu: %zu inputs in %.1f s, %zu exceptions escaped, 0 crashes\n",
              static_cast<unsigned long long>(seed), tried, seconds, escaped);
  EXPECT_EQ(escaped, 0u);
  EXPECT_GE(tried, 1000u);
}

}  // namespace
}  // namespace fennlow::ipc
