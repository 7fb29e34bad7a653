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
#include "ipc/fuzz/generator.hpp"

namespace fennlow::ipc {
namespace {

using fuzz::env_number;
using fuzz::Rng;

// Selector bytes: the form is selector % 5 (see call_decoding.cpp), the low
// three bits say how many trailing bytes cut the body into pieces.
std::string with_selector(unsigned form, unsigned cuts, const std::string& body) {
  return std::string(1, static_cast<char>(form + 5 * (cuts & 7) % 250)) + body;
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

std::string generate(Rng& rng, const std::vector<std::string>& pool) {
  switch (rng() % 4) {
    case 0: {
      std::string s = pool[rng() % pool.size()];
      fuzz::mutate(rng, s, pool, 1);
      return s;
    }
    case 1: {  // generated arguments over every path
      const std::string args = fuzz::random_json(rng, 0, 6);
      switch (rng() % 3) {
        case 0: return with_selector(0, rng() % 8, args);
        case 1: {
          std::vector<std::uint8_t> b(rng() % 16);
          return with_selector(1, rng() % 8, encode_envelope(args, {&b, &b}));
        }
        default: return with_selector(3, rng() % 8, "{\"id\":" + fuzz::random_json(rng, 0, 2) + ",\"cmd\":" +
                                                         (rng() % 2 ? "\"all_types\"" : fuzz::random_json(rng, 0, 2)) + "}\n" + args);
      }
    }
    case 2: {  // deep nesting wherever JSON is read
      const std::string d = fuzz::deep_json(rng);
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
