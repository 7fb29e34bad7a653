// The language the page shows (Chinese or English), for the texts the host
// draws itself: the buttons and titles of the native dialogs. The page keeps
// the user's choice under "locale" in its store; without a choice it follows
// the system's language, as the page does.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fennlow::shell {

enum class UiLanguage { Chinese, English };

// The page's store and key holding the chosen language ("zh" or "en").
inline constexpr const char* kPageStore = "editor.json";
inline constexpr const char* kLanguageKey = "locale";

// `stored`: the page's choice, if any; `system`: the system's language names
// in order of preference (e.g. "zh_CN.UTF-8", "en_US", "C"). A stored "zh" or
// "en" wins; otherwise the first system name that is Chinese or English
// decides; English when none is.
UiLanguage language_from(const std::optional<std::string>& stored, const std::vector<std::string>& system);

// The language the page shows now: its stored choice, else the system's.
UiLanguage page_language();

struct DialogTexts {
  const char* ok;
  const char* cancel;
  const char* open;
  const char* save;
  const char* choose;
  const char* open_title;
  const char* folder_title;
  const char* save_title;
  const char* startup_failure_title;
  const char* startup_failure_text;
};

const DialogTexts& dialog_texts(UiLanguage language);

}  // namespace fennlow::shell
