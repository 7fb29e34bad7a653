/*
 * Checks the desktop-entry helpers against hand-written key-file texts. parse_desktop_entry must
 * read Exec, TryExec and Path from the main group only. exec_arguments must undo the quoting and
 * drop field codes. desktop_entry_program must prefer TryExec, fall back to the first Exec
 * argument, and resolve a bare name through find_executable.
 */
#include "platform/desktop_entry.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/env.hpp"

namespace fennlow::platform {
namespace {

using Args = std::vector<std::string>;

TEST(DesktopEntry, ReadsTheLocationKeysOfTheMainGroup) {
  // The Exec in the action group comes first and must be ignored; only the [Desktop Entry] group
  // counts.
  auto entry = parse_desktop_entry(
      "# comment\n"
      "[Desktop Action new]\n"
      "Exec=/wrong/one\n"
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=DaVinci Resolve\n"
      "Name[zh_CN]=达芬奇\n"
      "Exec=/opt/resolve/bin/resolve %u\n"
      "TryExec=/opt/resolve/bin/resolve\n"
      "Path=/opt/My\\sResolve\n");  // \s is a space in key-file strings
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->exec, "/opt/resolve/bin/resolve %u");
  EXPECT_EQ(entry->try_exec, "/opt/resolve/bin/resolve");
  // The \s escape is decoded to a space.
  EXPECT_EQ(entry->path, "/opt/My Resolve");

  auto bare = parse_desktop_entry("[Desktop Entry]\nName=x\n");
  ASSERT_TRUE(bare);
  // A key that is absent stays unset rather than becoming an empty string.
  EXPECT_FALSE(bare->exec || bare->try_exec || bare->path);
}

TEST(DesktopEntry, RejectsTextThatIsNotADesktopEntry) {
  // Text that does not parse, text with only another group, and stray bytes all give no entry.
  for (const char* text : {"", "not a key file\n", "[Other]\nExec=x\n", "\xff\xfe[\x01"}) {
    EXPECT_FALSE(parse_desktop_entry(text)) << text;
  }
}

TEST(DesktopEntry, ExecArgumentsResolveQuotingAndDropFieldCodes) {
  struct Case {
    const char* exec;
    std::optional<Args> args;
  };
  // Field codes vanish even inside an argument ("--url=%u" becomes "--url="), %% becomes %, and a
  // quoted "%f" is dropped whole. Blank text gives an empty list, while an unterminated quote
  // gives none.
  const Case cases[] = {
      {"/opt/resolve/bin/resolve %u", Args{"/opt/resolve/bin/resolve"}},
      {"shotcut %F", Args{"shotcut"}},
      {R"("/opt/Lossless Cut/losslesscut" --flag %U)", Args{"/opt/Lossless Cut/losslesscut", "--flag"}},
      {R"("/opt/say \"hi\"/app" "%f")", Args{R"(/opt/say "hi"/app)"}},
      {"app --url=%u --percent=100%%", Args{"app", "--url=", "--percent=100%"}},
      {"app %i %c %k", Args{"app"}},
      {"   ", Args{}},
      {R"("/opt/unterminated)", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exec_arguments(c.exec), c.args) << c.exec;
  }
}

TEST(DesktopEntry, ProgramIsTryExecElseExecAndBareNamesComeFromPath) {
  // The fields are in order exec, try_exec, path; TryExec wins over Exec.
  DesktopEntry both{"/opt/a/launcher --x", "/opt/a/real", std::nullopt};
  EXPECT_EQ(desktop_entry_program(both), std::filesystem::path("/opt/a/real"));

  DesktopEntry exec_only{R"("/opt/My App/app" %U)", std::nullopt, std::nullopt};
  EXPECT_EQ(desktop_entry_program(exec_only), std::filesystem::path("/opt/My App/app"));

  DesktopEntry bare{"sh -c true", std::nullopt, std::nullopt};
  // The result must equal the PATH lookup, so this case needs sh on PATH.
  EXPECT_EQ(desktop_entry_program(bare), find_executable("sh"));
  ASSERT_TRUE(desktop_entry_program(bare));

  DesktopEntry missing{"no-such-program-anywhere-7f3a", std::nullopt, std::nullopt};
  // A name not found on PATH, and an entry with no Exec at all, both give no program.
  EXPECT_FALSE(desktop_entry_program(missing));
  EXPECT_FALSE(desktop_entry_program(DesktopEntry{}));
}

}  // namespace
}  // namespace fennlow::platform
