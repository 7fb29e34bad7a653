/*
 * Picks the language of the dialog texts the host draws itself. page_language reads the page's
 * stored "locale" value and collects the system language names. language_from prefers a stored
 * "zh" or "en", then takes the first system name that named() recognises, and otherwise falls back
 * to English. dialog_texts maps the result to one of two constant text tables.
 */
#include "shell/ui_language.hpp"

#include <nlohmann/json.hpp>

#include "platform/env.hpp"
#include "shell/dialogs.hpp"
#include "shell/store.hpp"

namespace fennlow::shell {

namespace {

// Lowercases ASCII letters only, then matches a language code at the start. The code must be
// followed by the end of the name, "_", "-" or ".". For example "ZH_tw" gives Chinese, "en.UTF-8"
// gives English, and both "zhx_YY" and "C" give nothing.
std::optional<UiLanguage> named(const std::string& name) {
  const std::string lower = [&] {
    std::string s;
    for (char c : name) s += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
    return s;
  }();
  auto starts = [&](const char* code) {
    const std::string c = code;
    // rfind(c, 0) == 0 is a prefix test. The size check comes first, so the character after the
    // code is only read when one exists.
    return lower.rfind(c, 0) == 0 && (lower.size() == c.size() || lower[c.size()] == '_' ||
                                      lower[c.size()] == '-' || lower[c.size()] == '.');
  };
  if (starts("zh")) return UiLanguage::Chinese;
  if (starts("en")) return UiLanguage::English;
  return std::nullopt;
}

// The system's language names, most preferred first, as the C library
// reads them: LANGUAGE (a colon list), then LC_ALL, LC_MESSAGES, LANG.
std::vector<std::string> system_languages() {
  std::vector<std::string> out;
  if (auto list = platform::get_env("LANGUAGE")) {
    std::size_t from = 0;
    // Splits on colons and skips empty parts, so "de::zh_CN:" yields {"de", "zh_CN"}. The final
    // part is taken when no colon remains.
    while (from <= list->size()) {
      const std::size_t colon = list->find(':', from);
      const std::string part = list->substr(from, colon == std::string::npos ? std::string::npos : colon - from);
      if (!part.empty()) out.push_back(part);
      if (colon == std::string::npos) break;
      from = colon + 1;
    }
  }
  // Only the first non-empty variable among these three is added, so LANG is ignored whenever
  // LC_ALL or LC_MESSAGES is set.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto value = platform::get_env(name);
    if (value && !value->empty()) {
      out.push_back(*value);
      break;
    }
  }
  return out;
}

constexpr DialogTexts kChinese{
    .ok = "确定",
    .cancel = "取消",
    .open = "打开",
    .save = "保存",
    .choose = "选择",
    .open_title = "打开文件",
    .folder_title = "选择文件夹",
    .save_title = "保存文件",
    .startup_failure_title = kStartupFailureTitle,
    .startup_failure_text = kStartupFailureText,
};

constexpr DialogTexts kEnglish{
    .ok = "OK",
    .cancel = "Cancel",
    .open = "Open",
    .save = "Save",
    .choose = "Choose",
    .open_title = "Open file",
    .folder_title = "Choose folder",
    .save_title = "Save file",
    .startup_failure_title = "Start-up failed",
    .startup_failure_text = "The program's window does not seem to have loaded.\nRestart the program when you press OK?",
};

}  // namespace

UiLanguage language_from(const std::optional<std::string>& stored, const std::vector<std::string>& system) {
  // Comparing an empty optional with a literal yields false, so "no choice" and any other stored
  // value fall through to the system names.
  if (stored == "zh") return UiLanguage::Chinese;
  if (stored == "en") return UiLanguage::English;
  for (const std::string& name : system) {
    if (auto language = named(name)) return *language;
  }
  return UiLanguage::English;
}

UiLanguage page_language() {
  std::optional<std::string> stored;
  if (KeyValueStore* store = page_store()) {
    auto value = store->get(kPageStore, kLanguageKey);
    // The value counts only if the read succeeded, the key exists and it holds a string. An error,
    // a missing key, a non-string value or a null store all leave `stored` empty.
    if (value && *value && (*value)->is_string()) stored = (*value)->get<std::string>();
  }
  return language_from(stored, system_languages());
}

const DialogTexts& dialog_texts(UiLanguage language) {
  // Any value other than English selects the Chinese table.
  return language == UiLanguage::English ? kEnglish : kChinese;
}

}  // namespace fennlow::shell
