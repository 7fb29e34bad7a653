/*
 * Tests parse_json_limited. Nesting beyond 512 levels is refused with an error rather than parsed
 * recursively, a value-count limit is enforced, and successful results equal what nlohmann's own
 * parser builds.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/commands/json_parse.hpp"

using namespace fennlow;

namespace {

// nested('[', ']', 3) gives "[[[1]]]".
std::string nested(char open, char close, std::size_t depth, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

// nested_objects(2) gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

// 512 levels pass and 513 fail. Syntax errors keep nlohmann's parse_error text, so those cases
// check only its prefix.
TEST(JsonParseLimited, RefusesDeepNestingWithoutRecursingAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"limit itself", nested('[', ']', 512), true, ""},
      {"one past the limit", nested('[', ']', 513), false, "JSON nested deeper than 512 levels"},
      {"100k arrays (the reported crash)", nested('[', ']', 100000), false, "JSON nested deeper than 512 levels"},
      {"100k unclosed arrays", std::string(100000, '['), false, "JSON nested deeper than 512 levels"},
      {"deep objects", nested_objects(5000), false, "JSON nested deeper than 512 levels"},
      {"ordinary document", R"({"a":[1,2,{"b":null}],"c":"x","d":1.5,"e":-3,"f":true})", true, ""},
      {"syntax error", "{\"a\":", false, "[json.exception.parse_error"},
      {"trailing garbage", "{} x", false, "[json.exception.parse_error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_json_limited<nlohmann::ordered_json>(c.text);
    ASSERT_EQ(parsed.ok(), c.ok) << (parsed.ok() ? "" : parsed.error());
    if (!c.ok) {
      // rfind with position 0 returns 0 only when the error text starts with error_start.
      EXPECT_EQ(parsed.error().rfind(c.error_start, 0), 0u) << parsed.error();
    }
  }
  // The document is the one nlohmann's own parser builds (key order,
  // duplicate keys: the last wins).
  const std::string text = R"({"z":1,"a":{"k":[true,null,"s",2.5,-7,18446744073709551615]},"z":2})";
  EXPECT_EQ(*parse_json_limited<nlohmann::ordered_json>(text), nlohmann::ordered_json::parse(text));
  EXPECT_EQ(*parse_json_limited<nlohmann::json>(text), nlohmann::json::parse(text));
}

// The array itself counts as a value: "[1,2,3]" makes four and passes, while "[1,2,3,4]" makes
// five and goes over the limit of 4.
TEST(JsonParseLimited, CountsValues) {
  JsonLimits limits;
  limits.max_values = 4;
  EXPECT_TRUE(parse_json_limited<nlohmann::json>("[1,2,3]", limits).ok());
  auto over = parse_json_limited<nlohmann::json>("[1,2,3,4]", limits);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "JSON has more than 4 values");
}

}  // namespace
