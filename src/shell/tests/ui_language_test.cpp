// Which language the host's own dialog texts take: the page's stored choice,
// else the system's language names.
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/store.hpp"
#include "shell/ui_language.hpp"

namespace fs = std::filesystem;
using namespace fennlow::shell;

namespace {

// A stored "zh" or "en" overrides the system names. Otherwise the first system name that is
// Chinese or English decides, so "de_DE" is skipped. "zhx_YY" is not Chinese because the code must
// end there or be followed by "_", "-" or ".". An unknown stored "fr" counts as no choice.
TEST(UiLanguage, StoredChoiceWinsThenTheFirstChineseOrEnglishSystemName) {
  using L = UiLanguage;
  struct Case {
    std::optional<std::string> stored;
    std::vector<std::string> system;
    L want;
  };
  const Case cases[] = {
      {"zh", {"en_US.UTF-8"}, L::Chinese},
      {"en", {"zh_CN.UTF-8"}, L::English},
      {std::nullopt, {"zh_CN.UTF-8"}, L::Chinese},
      {std::nullopt, {"zh_TW"}, L::Chinese},
      {std::nullopt, {"de_DE", "zh"}, L::Chinese},  // the first Chinese or English name decides
      {std::nullopt, {"en_GB.UTF-8", "zh_CN"}, L::English},
      {std::nullopt, {"C"}, L::English},
      {std::nullopt, {}, L::English},
      {std::nullopt, {"zhx_YY"}, L::English},  // not a Chinese code
      {"fr", {"zh_CN"}, L::Chinese},             // an unknown stored value is no choice
  };
  for (const Case& c : cases) {
    // The message names the stored value and the first system name, so the failing row can be
    // identified.
    EXPECT_EQ(language_from(c.stored, c.system), c.want)
        << (c.stored ? *c.stored : "(none)") << " / " << (c.system.empty() ? "(none)" : c.system.front());
  }
}

TEST(UiLanguage, EnglishDialogTextsHaveNoChineseAndChineseKeepTheirWords) {
  const DialogTexts& en = dialog_texts(UiLanguage::English);
  for (const char* text : {en.ok, en.cancel, en.open, en.save, en.choose, en.open_title, en.folder_title,
                           en.save_title, en.startup_failure_title, en.startup_failure_text}) {
    // Every byte of each English text must be below 0x80, so pure ASCII, which leaves no room for
    // Chinese characters.
    for (const char* p = text; *p; ++p) EXPECT_LT(static_cast<unsigned char>(*p), 0x80) << text;
  }
  const DialogTexts& zh = dialog_texts(UiLanguage::Chinese);
  EXPECT_STREQ(zh.ok, "确定");
  EXPECT_STREQ(zh.cancel, "取消");
  EXPECT_STREQ(zh.startup_failure_title, "启动失败");
}

TEST(UiLanguage, PageLanguageFollowsWhatThePageStored) {
  // The environment is set before the first page_store() call. The store and the system language
  // it sees therefore come from this test, and the folder is removed at the end.
  const fs::path data = fs::temp_directory_path() / ("fennlow-ui-language-" + std::to_string(::getpid()));
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  ::setenv("LANGUAGE", "zh_CN", 1);
  KeyValueStore* store = page_store();
  ASSERT_NE(store, nullptr);
  // A stored "en" wins over a system LANGUAGE of zh_CN.
  ASSERT_TRUE(store->set(kPageStore, kLanguageKey, "en").ok());
  EXPECT_EQ(page_language(), UiLanguage::English);
  ASSERT_TRUE(store->set(kPageStore, kLanguageKey, "zh").ok());
  EXPECT_EQ(page_language(), UiLanguage::Chinese);
  ASSERT_TRUE(store->remove(kPageStore, kLanguageKey).ok());
  // With the key removed, the system name decides again.
  EXPECT_EQ(page_language(), UiLanguage::Chinese);  // the system's, from LANGUAGE
  ::setenv("LANGUAGE", "en_US", 1);
  // LANGUAGE is read again on each page_language() call, so changing it changes the result at
  // once.
  EXPECT_EQ(page_language(), UiLanguage::English);
  ::unsetenv("LANGUAGE");
  fs::remove_all(data);
}

}  // namespace
