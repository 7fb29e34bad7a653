/*
 * Pairs each input with its validity and repaired text. An overlong form, a surrogate and a code
 * point past U+10FFFF become one U+FFFD per byte, while a truncated sequence becomes a single
 * U+FFFD wherever it ends.
 */
#include <gtest/gtest.h>

#include "lib/cache/path_text.hpp"

using namespace fennlow;

TEST(PathText, ValidatesAndRepairsUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain/ascii.mp4", true, "plain/ascii.mp4"},
      {"视频/剪辑.mp4", true, "视频/剪辑.mp4"},
      {"\xF0\x9F\x9A\x80", true, "\xF0\x9F\x9A\x80"},                // 4-byte emoji
      {"a\xFF" "b", false, "a" + fffd + "b"},                       // stray byte
      {"\xC0\xAF", false, fffd + fffd},                              // overlong '/'
      {"\xED\xA0\x80", false, fffd + fffd + fffd},                   // surrogate
      {"\xF4\x90\x80\x80", false, fffd + fffd + fffd + fffd},        // above U+10FFFF
      {"x\xE8\xA7", false, "x" + fffd},                              // truncated at end
      {"\xE8\xA7" "a", false, fffd + "a"},                           // truncated in the middle
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}
