#include <gtest/gtest.h>

#include <string>

#include "platform/file_name.hpp"

using fennlow::platform::is_plain_file_name;

TEST(FileName, RefusesAnythingThatLeavesItsFolder) {
  struct Case {
    std::string name;
    bool plain;
  };
  const Case cases[] = {
      {"result_preview", true},   {"a.b.c", true},        {"..png", true},     {"名字 with space", true},
      {"...", true},              {"", false},            {".", false},        {"..", false},
      {"a/b", false},             {"../x", false},        {"/abs", false},     {"a\\b", false},
      {"..\\x", false},           {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_plain_file_name(c.name), c.plain) << '"' << c.name << '"';
}
