/*
 * Checks is_valid_utf8 against valid text, NUL included, and against stray, overlong, surrogate,
 * too-large and truncated sequences. It also checks that to_valid_utf8 always yields valid text,
 * returns valid input unchanged and puts U+FFFD into repaired input.
 */
#include <gtest/gtest.h>

#include "platform/text.hpp"

using namespace fennlow::platform;

TEST(Text, ValidatesAndRepairsUtf8) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain/ascii.mp4", true},
      {"视频/剪辑.mp4", true},
      {"\xF0\x9F\x9A\x80", true},               // 4-byte emoji
      {std::string("a\0b", 3), true},           // NUL is text
      {"a\xFF" "b", false},                     // stray byte
      {"\xC0\xAF", false},                      // overlong '/'
      {"\xED\xA0\x80", false},                  // surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"x\xE8\xA7", false},                     // truncated at the end
      {"\xE8\xA7" "a", false},                  // truncated in the middle
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    const std::string repaired = to_valid_utf8(c.in);
    EXPECT_TRUE(is_valid_utf8(repaired)) << c.in;
    if (c.valid) {
      EXPECT_EQ(repaired, c.in);
    } else {
      EXPECT_NE(repaired.find(fffd), std::string::npos) << c.in;
    }
  }
  // The lone byte 0xE9 becomes exactly one U+FFFD, and the bytes around it are kept.
  EXPECT_EQ(to_valid_utf8("dir/caf\xE9.mp4"), "dir/caf" + fffd + ".mp4");
}
