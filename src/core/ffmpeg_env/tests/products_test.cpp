/*
 * Checks the product table and the name helpers built on it. Each row's executable is reduced to a
 * search name, and that name yields a keyword list and an install family. Rows are checked in
 * table order, so the order of the expected rows is also the product priority order. The remaining
 * tests cover suffix stripping in search_name and the case rules of contains_keyword.
 */
#include "core/ffmpeg_env/products.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fennlow::ffmpeg_env {
namespace {

using Words = std::vector<std::string>;

// Every row must agree on all three outputs, keyed by the same search name. An empty family, as in
// the fourth row, means that product has no install family of its own.
TEST(Products, SearchNamesKeywordsAndFamiliesFollowThePriorityTable) {
  struct Row {
    const char* search;
    Words keywords;  // byte order: ASCII before UTF-8 multi-byte text
    const char* family;
  };
  const std::vector<Row> expected = {
      {"jianyingpro", {"jianying", "jianyingpro", "剪映"}, "jianying"},
      {"resolve", {"davinci", "resolve", "达芬奇"}, "resolve"},
      {"capcut", {"cap cut", "capcut"}, "capcut"},
      {"xiaowan", {"xiaowan", "小丸", "小丸工具箱"}, ""},
      {"formatfactory", {"format factory", "formatfactory", "格式工厂"}, "formatfactory"},
      {"losslesscut", {"lossless cut", "losslesscut"}, "losslesscut"},
      {"obs64", {"obs", "obs studio", "obs64"}, "obs"},
      {"shotcut", {"shotcut"}, "shotcut"},
  };
  auto table = products();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].search);
    // The name is computed once and passed to both keyword_list and install_family, so a wrong
    // search name shows up in all three checks of a row.
    const std::string name = search_name(table[i].executable);
    EXPECT_EQ(name, expected[i].search);
    EXPECT_EQ(keyword_list(name), expected[i].keywords);
    EXPECT_EQ(install_family(name), expected[i].family);
  }
}

TEST(Products, SearchNameDropsOnlyATrailingExeInAnyCase) {
  EXPECT_EQ(search_name("OBS64.EXE"), "obs64");
  // Only a suffix is dropped: ".exe" inside the name stays, and a name with no suffix passes
  // through unchanged.
  EXPECT_EQ(search_name("my.exe.tool"), "my.exe.tool");
  EXPECT_EQ(search_name("shotcut"), "shotcut");
}

// ASCII letters are folded before comparing, while multi-byte text must match byte for byte. The
// test is a plain substring check, so "Jian Ying" fails because the space splits the keyword.
TEST(Products, KeywordMatchIgnoresAsciiCaseAndKeepsOtherText) {
  const Words jianying = keyword_list("jianyingpro");
  const Words obs = keyword_list("obs64");
  struct Case {
    const char* text;
    const Words* keywords;
    bool match;
  };
  const Case cases[] = {
      {"剪映专业版.desktop", &jianying, true},
      {"JianyingPro.desktop", &jianying, true},
      {"Jian Ying.desktop", &jianying, false},
      {"com.obsproject.Studio.desktop", &obs, true},
      {"OBS Studio", &obs, true},
      {"Lobster.desktop", &obs, true},  // a plain substring test: l-obs-ter
      {"Blender.desktop", &obs, false},
      {"", &obs, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contains_keyword(c.text, *c.keywords), c.match) << c.text;
  }
}

}  // namespace
}  // namespace fennlow::ffmpeg_env
