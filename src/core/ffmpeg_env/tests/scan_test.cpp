/*
 * Tests the pieces of the installed-software scan. CandidateList collects existing folders without
 * duplicates, and inventory_from_output cleans lines of an inventory listing. find_ffmpeg_in
 * searches a candidate folder a limited number of levels down for an executable named ffmpeg.
 * find_installed_ffmpeg pulls candidates from the ScanSources callbacks: launcher folders,
 * inventory lines, launcher targets and well-known folders per family. Product priority decides
 * the result, and within a product the first candidate holding an FFmpeg wins without being run.
 */
#include "core/ffmpeg_env/scan.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/ffmpeg_env/tests/fixture.hpp"
#include "platform/installed_software.hpp"

namespace fennlow::ffmpeg_env {
namespace {

using testing::TempTree;
using Paths = std::vector<fs::path>;

// Adding "b" a second time keeps its first position. The missing path and the plain file are
// rejected, so only two folders remain, in insertion order.
TEST(CandidateList, KeepsFirstInsertionOfExistingFoldersOnly) {
  TempTree t;
  CandidateList list;
  list.add(t.dir("b"));
  list.add(t.dir("a"));
  list.add(t / "b");
  list.add(t / "missing");
  list.add(t.file("plain-file"));
  EXPECT_EQ(list.dirs(), (Paths{t / "b", t / "a"}));
}

// The text is a bracketed, comma-separated list. Each path is wrapped in double quotes and its
// inner quotes are backslash-escaped. An empty list gives "[]".
TEST(CandidateList, DebugTextQuotesAndEscapesEachPath) {
  TempTree t;
  CandidateList list;
  list.add(t.dir("say \"x\""));
  list.add(t.dir("plain"));
  EXPECT_EQ(list.debug_text(),
            "[\"" + (t.root() / "say \\\"x\\\"").string() + "\", \"" + (t / "plain").string() + "\"]");
  EXPECT_EQ(CandidateList().debug_text(), "[]");
}

// Per line: surrounding whitespace, including a trailing "\r", is trimmed, then a double quote
// pair and a single quote pair are both removed, then the inside is trimmed again. Blank lines and
// an empty quoted pair are dropped. A line with ",0" is kept as it stands, and a last line without
// a newline still counts.
TEST(Inventory, LinesAreTrimmedUnquotedAndBlankOnesDropped) {
  const std::string output =
      "  \"/opt/resolve\"  \r\n"
      "'/opt/shotcut'\n"
      "\"'/opt/both'\"\n"
      "\"  /opt/inner spaces  \"\n"
      "/opt/resolve/bin/resolve,0\n"
      "   \r\n"
      "\"\"\n"
      "/last/without/newline";
  EXPECT_EQ(inventory_from_output(output),
            (std::vector<std::string>{"/opt/resolve", "/opt/shotcut", "/opt/both", "/opt/inner spaces",
                                      "/opt/resolve/bin/resolve,0", "/last/without/newline"}));
}

// A file three folders below the candidate is found, but one four folders below is not. The name
// match ignores case, yet a ".exe" suffix or a missing execute bit means no match.
TEST(FindFfmpeg, MatchesAnExecutableNamedFfmpegInAnyCaseWithinFourLevels) {
  struct Case {
    const char* name;
    std::string rel;  // where the file goes, below the candidate
    bool executable;
    bool found;
  };
  const Case cases[] = {
      {"top level", "ffmpeg", true, true},
      {"upper case", "bin/FFMPEG", true, true},
      {"mixed case", "bin/FFmpeg", true, true},
      {"three levels below", "a/b/c/ffmpeg", true, true},
      {"four levels below is too deep", "a/b/c/d/ffmpeg", true, false},
      {"no execute bit", "bin/ffmpeg", false, false},
      {"Windows name", "bin/ffmpeg.exe", true, false},
      {"other program", "bin/ffprobe", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    // Executable cases use the fixture's fake FFmpeg. The others write a plain file holding "x",
    // with no execute bit.
    fs::path file = c.executable ? t.fake_ffmpeg("cand/" + c.rel) : t.file("cand/" + c.rel, "x");
    auto found = find_ffmpeg_in(t / "cand");
    EXPECT_EQ(found.has_value(), c.found);
    if (c.found && found) {
      EXPECT_EQ(*found, file);
    }
  }
}

// A folder named ffmpeg is not a match, and the search goes on into its sibling folders. A
// candidate that does not exist yields an empty optional, not an error.
TEST(FindFfmpeg, SkipsAFolderNamedFfmpegAndKeepsSearching) {
  TempTree t;
  t.dir("cand/ffmpeg/empty");
  fs::path real = t.fake_ffmpeg("cand/tools/ffmpeg");
  EXPECT_EQ(find_ffmpeg_in(t / "cand"), real);
  EXPECT_FALSE(find_ffmpeg_in(t / "absent"));
}

// Sources over a prepared tree: launchers in `launchers/`, the inventory
// given as lines, well-known folders per family.
struct FakeSources {
  Paths folders;
  std::vector<std::string> inventory;
  std::map<std::string, Paths> well_known;

  // The lambdas capture this and read the fields only when called. The returned ScanSources
  // therefore sees later field changes, and it must not outlive this object.
  ScanSources get() const {
    ScanSources s;
    s.launcher_folders = [this] { return folders; };
    s.inventory = [this] { return inventory; };
    // Launcher parsing is the real platform code, so these tests also cover quoting and field
    // codes in the Exec line.
    s.launcher_target = [](const fs::path& p) { return platform::launcher_target(p); };
    s.well_known_folders = [this](std::string_view family) {
      auto it = well_known.find(std::string(family));
      return it == well_known.end() ? Paths{} : it->second;
    };
    // Only files with this suffix count as launchers, which is why the ".lnk" case below finds
    // nothing.
    s.launcher_suffix = ".desktop";
    return s;
  }
};

// The keyword is in the launcher's file name, not the folder path. The quoted program path
// contains a space and is followed by a field code. The FFmpeg sits two folders below the
// program's folder and is still found.
TEST(FindInstalledFfmpeg, LauncherOnTheDesktopLeadsToTheProgramFolder) {
  TempTree t;
  fs::path program = t.program("apps/Jianying Pro/JianyingPro", "exit 0");
  fs::path ffmpeg = t.fake_ffmpeg("apps/Jianying Pro/tools/x/ffmpeg");
  // The file name carries the keyword; the program is quoted and takes %U.
  t.desktop_entry("Desktop/剪映专业版.desktop", "\"" + program.string() + "\" %U");
  FakeSources src{{t / "Desktop"}, {}, {}};
  auto found = find_installed_ffmpeg(src.get());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product, "jianyingpro");
  EXPECT_EQ(found->executable, ffmpeg);
}

// A launcher counts only when its own name and its program's name both carry a keyword. It must
// also be directly in the launcher folder or one sub-folder down. A quote inside the launcher's
// file name does not stop the match.
TEST(FindInstalledFfmpeg, OnlyKeywordLaunchersWithKeywordProgramsCount) {
  struct Case {
    const char* name;
    std::string launcher;  // below the launcher folder
    std::string program;   // below apps/
    bool found;
  };
  const Case cases[] = {
      {"both carry the keyword", "sub/DaVinci Resolve.desktop", "resolve/bin/resolve", true},
      {"launcher two levels down is too deep", "a/b/resolve.desktop", "resolve/bin/resolve", false},
      {"program name lacks the keyword", "resolve.desktop", "resolve/bin/launcher", false},
      {"launcher name lacks the keyword", "video-editor.desktop", "resolve/bin/resolve", false},
      {"launcher with a quote in its name", "it's resolve.desktop", "resolve/bin/resolve", true},
      {"not a launcher file", "resolve.lnk", "resolve/bin/resolve", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    fs::path program = t.program("apps/" + c.program, "exit 0");
    // The FFmpeg is placed next to the program, so a match depends only on the launcher and
    // program names.
    fs::path ffmpeg = t.fake_ffmpeg(program.parent_path().lexically_relative(t.root()) / "ffmpeg");
    t.desktop_entry("launchers/" + c.launcher, program.string() + " %f");
    FakeSources src{{t / "launchers"}, {}, {}};
    auto found = find_installed_ffmpeg(src.get());
    ASSERT_EQ(found.has_value(), c.found);
    if (found) {
      EXPECT_EQ(found->executable, ffmpeg);
    }
  }
}

// A line with ",0" or trailing arguments is not an existing path, so the first two lines add no
// candidate. Only the bare program path leads to a folder, and that folder holds the FFmpeg next
// to the program.
TEST(FindInstalledFfmpeg, InventoryLinesNameProgramsOrFolders) {
  TempTree t;
  t.fake_ffmpeg("shotcut-install/ffmpeg");
  fs::path obs_ffmpeg = t.fake_ffmpeg("obs-studio/bin/64bit/ffmpeg");
  fs::path obs_program = t.program("obs-studio/bin/64bit/obs", "exit 0");
  FakeSources src{{}, {
      // An icon index or arguments make a line that is not a path.
      (t / "shotcut-install").string() + ",0",
      (t / "shotcut-install/shotcut").string() + " --uninstall",
      obs_program.string(),
  }, {}};
  auto found = find_installed_ffmpeg(src.get());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product, "obs64");
  EXPECT_EQ(found->executable, obs_ffmpeg);

  // This bare folder line now makes the lower-ranked product a candidate too. The product ranked
  // earlier in the table still wins.
  src.inventory.push_back((t / "shotcut-install").string());
  found = find_installed_ffmpeg(src.get());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product, "obs64") << "product order decides, not inventory order";
}

// Only well-known folders and the inventory are used here. The higher-ranked product wins through
// a well-known folder over a lower-ranked one found both ways, and the missing second folder is
// simply skipped.
TEST(FindInstalledFfmpeg, ProductPriorityWinsOverSourceKindAndOrder) {
  TempTree t;
  t.fake_ffmpeg("shotcut/ffmpeg");
  fs::path resolve_ffmpeg = t.fake_ffmpeg("resolve/libs/ffmpeg");
  FakeSources src;
  src.inventory = {(t / "shotcut").string()};
  src.well_known = {{"resolve", {t / "resolve", t / "not-installed"}}, {"shotcut", {t / "shotcut"}}};
  auto found = find_installed_ffmpeg(src.get());
  ASSERT_TRUE(found);
  EXPECT_EQ(found->product, "resolve");
  EXPECT_EQ(found->executable, resolve_ffmpeg);
}

// For one product the candidates come from the launcher target, the inventory and the well-known
// folders, in that order. The launcher target's folder holds no FFmpeg, so the inventory folder's
// copy wins. The 1 passed to fake_ffmpeg gives the broken kind used elsewhere, which is never run
// during the search.
TEST(FindInstalledFfmpeg, WithinAProductTheFirstCandidateWithFfmpegDecides) {
  TempTree t;
  fs::path program = t.program("launcher-target/shotcut", "exit 0");  // no ffmpeg here
  fs::path from_inventory = t.fake_ffmpeg("inventory-dir-shotcut/ffmpeg", 1);
  t.fake_ffmpeg("well-known/ffmpeg");
  t.desktop_entry("apps/org.shotcut.Shotcut.desktop", program.string());
  FakeSources src{{t / "apps"}, {(t / "inventory-dir-shotcut").string()},
                  {{"shotcut", {t / "well-known"}}}};
  auto found = find_installed_ffmpeg(src.get());
  ASSERT_TRUE(found);
  // Found, not probed: a broken FFmpeg still ends the search.
  EXPECT_EQ(found->executable, from_inventory);
}

// The launcher folder does not exist, and the inventory folder's name carries no keyword. The
// FFmpeg inside that folder is therefore never reached.
TEST(FindInstalledFfmpeg, NothingFoundWithEmptySources) {
  TempTree t;
  t.fake_ffmpeg("unrelated/ffmpeg");
  FakeSources src{{t / "missing-folder"}, {(t / "unrelated").string()}, {}};
  EXPECT_FALSE(find_installed_ffmpeg(src.get()));
}

}  // namespace
}  // namespace fennlow::ffmpeg_env
