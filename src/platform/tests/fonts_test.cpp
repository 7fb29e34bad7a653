// The installed font families, read from the system's font configuration
// (the setup installs DejaVu and a CJK family).
#include <gtest/gtest.h>

#include <algorithm>
#include <strings.h>

#include "platform/fonts.hpp"

namespace fennlow::platform {
namespace {

TEST(Fonts, ListsEachInstalledFamilyOnceSortedByName) {
  auto families = installed_font_families();
  ASSERT_TRUE(families) << families.error();
  const auto& f = *families;
  ASSERT_FALSE(f.empty());
  EXPECT_LE(f.size(), kMaxFontFamilies);
  auto has = [&](const char* name) { return std::find(f.begin(), f.end(), name) != f.end(); };
  EXPECT_TRUE(has("DejaVu Sans"));
  // A CJK family under its own (first) name, not one of its translations.
  EXPECT_TRUE(has("WenQuanYi Micro Hei"));
  EXPECT_FALSE(has("文泉驿微米黑"));
  EXPECT_EQ(std::adjacent_find(f.begin(), f.end()), f.end());
  for (std::size_t i = 1; i < f.size(); ++i) {
    EXPECT_LE(strcasecmp(f[i - 1].c_str(), f[i].c_str()), 0) << f[i - 1] << " / " << f[i];
  }
}

}  // namespace
}  // namespace fennlow::platform
