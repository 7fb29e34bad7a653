/*
 * Tests the file-name guard. is_plain_file_name accepts names that stay in their folder, including
 * dot-only names other than "." and "..", and refuses either kind of separator and an embedded
 * NUL. check_file_name accepts the empty name and reports a refusal with its text and the
 * InvalidArgument kind.
 */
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

TEST(FileName, CheckAnswersTheRefusalWithItsTextAndKind) {
  using fennlow::platform::check_file_name;
  EXPECT_TRUE(check_file_name(""));  // the caller adds the extension
  EXPECT_TRUE(check_file_name("session_1700000000000"));
  auto refused = check_file_name("../x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "无效的文件名: ../x");
  EXPECT_EQ(refused.error_kind(), fennlow::ErrorKind::InvalidArgument);
}
