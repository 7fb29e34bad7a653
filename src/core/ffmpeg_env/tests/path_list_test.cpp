/*
 * Checks the PATH list syntaxes in both styles. Splitting and then joining must give back the
 * exact text, empty entries included. Windows entries holding ';' travel in double quotes. Joining
 * fails, with a message, for an entry that the style cannot write.
 */
#include "platform/path_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennlow::platform {
namespace {

using Entries = std::vector<std::string>;

TEST(PathList, SplitAndJoinRoundTripInBothSyntaxes) {
  struct Case {
    PathListStyle style;
    std::string text;
    Entries entries;
  };
  const Case cases[] = {
      {PathListStyle::Posix, "/usr/bin:/bin", {"/usr/bin", "/bin"}},
      // Empty entries (the current directory) are kept as they were.
      {PathListStyle::Posix, "/a::/b:", {"/a", "", "/b", ""}},
      {PathListStyle::Posix, "/with space/x", {"/with space/x"}},
      {PathListStyle::Windows, R"(C:\Windows;C:\Tools)", {R"(C:\Windows)", R"(C:\Tools)"}},
      // A separator inside an entry travels in double quotes.
      {PathListStyle::Windows, R"(C:\a;"D:\odd;name";E:\b)", {R"(C:\a)", R"(D:\odd;name)", R"(E:\b)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_path_entries(c.text, c.style), c.entries);
    auto joined = join_path_entries(c.entries, c.style);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(*joined, c.text);
  }
}

TEST(PathList, WindowsSplitDropsQuotesAroundPlainEntries) {
  // Quotes around an entry without ';' are not restored by join, so this text does not round-trip.
  EXPECT_EQ(split_path_entries(R"("C:\Program Files\x";C:\y)", PathListStyle::Windows),
            (Entries{R"(C:\Program Files\x)", R"(C:\y)"}));
}

TEST(PathList, EntriesThatCannotBeWrittenFailTheJoin) {
  struct Case {
    PathListStyle style;
    Entries entries;
  };
  const Case cases[] = {
      {PathListStyle::Windows, {R"(C:\a)", R"(C:\say "hi")"}},
      // Linux has no quoting: a ':' inside a directory cannot be listed.
      {PathListStyle::Posix, {"/tmp/a:b", "/usr/bin"}},
  };
  for (const auto& c : cases) {
    auto joined = join_path_entries(c.entries, c.style);
    EXPECT_FALSE(joined);
    // A failed join also carries a non-empty reason.
    EXPECT_FALSE(joined.error().empty());
  }
}

TEST(PathList, PrependingKeepsAQuotedWindowsEntryQuoted) {
  // What prepend_to_process_path does, in the Windows syntax.
  auto entries = split_path_entries(R"(C:\a;"D:\odd;name")", PathListStyle::Windows);
  entries.insert(entries.begin(), R"(C:\App\resources\ffmpeg)");
  auto joined = join_path_entries(entries, PathListStyle::Windows);
  ASSERT_TRUE(joined);
  // The new entry goes first, and the entry with ';' comes back in its quotes.
  EXPECT_EQ(*joined, R"(C:\App\resources\ffmpeg;C:\a;"D:\odd;name")");
}

}  // namespace
}  // namespace fennlow::platform
