/*
 * Holds the fixed table of video products that may ship their own FFmpeg, plus the keyword and
 * install-family rules used to recognise them. A caller first turns an executable name into a
 * search name with search_name. It then passes that name to keyword_list and install_family.
 * contains_keyword matches text against the resulting list after lower-casing only its ASCII
 * letters, so the CJK keywords match byte for byte.
 */
#include "core/ffmpeg_env/products.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace fennlow::ffmpeg_env {

namespace {

// Array order is the scan priority: products() hands out this array unchanged, so an earlier
// product is searched first.
constexpr std::array<Product, 8> kProducts = {{
    {"JianyingPro.exe"},
    {"Resolve.exe"},
    {"CapCut.exe"},
    {"xiaowan.exe"},
    {"FormatFactory.exe"},
    {"LosslessCut.exe"},
    {"obs64.exe"},
    {"shotcut.exe"},
}};

// `test` is a substring looked for in the search name; an empty slot in `keywords` is skipped by
// keyword_list.
struct Extras {
  std::string_view test;
  std::array<std::string_view, 2> keywords;
};

// Tested in this order against the search name; the first hit decides.
constexpr std::array<Extras, 8> kExtras = {{
    {"jianying", {"剪映", "jianying"}},
    {"resolve", {"davinci", "达芬奇"}},
    {"capcut", {"capcut", "cap cut"}},
    {"xiaowan", {"小丸", "小丸工具箱"}},
    {"formatfactory", {"格式工厂", "format factory"}},
    {"losslesscut", {"lossless cut", "losslesscut"}},
    {"obs", {"obs studio", "obs"}},
    {"shotcut", {"shotcut", ""}},
}};

// Families with well-known install folders, tested in this order.
// "losslesscut" has folders on Linux only (/opt, flatpak).
constexpr std::array<std::string_view, 7> kFamilies = {
    "jianying", "capcut", "resolve", "formatfactory", "losslesscut", "obs", "shotcut"};

}  // namespace

std::span<const Product> products() { return kProducts; }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only the bytes A–Z change; UTF-8 multibyte sequences use bytes at or above 0x80 and pass
    // through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string search_name(std::string_view executable) {
  std::string name = ascii_lower(executable);
  constexpr std::string_view kExe = ".exe";
  // Lower-casing comes first, so the suffix match ignores case: "Resolve.EXE" becomes "resolve".
  if (name.size() >= kExe.size() && name.compare(name.size() - kExe.size(), kExe.size(), kExe) == 0) {
    name.resize(name.size() - kExe.size());
  }
  return name;
}

std::vector<std::string> keyword_list(std::string_view name) {
  std::vector<std::string> out{std::string(name)};
  for (const auto& e : kExtras) {
    // A substring test on the first matching entry only: "obs64" hits "obs" and yields "obs", "obs
    // studio", "obs64" after sorting (space sorts before '6').
    if (name.find(e.test) == std::string_view::npos) continue;
    for (auto k : e.keywords) {
      if (!k.empty()) out.emplace_back(k);
    }
    break;
  }
  // Sorting puts equal strings side by side so unique can drop them: "shotcut" plus its own extra
  // "shotcut" leaves one entry.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string_view install_family(std::string_view name) {
  for (auto f : kFamilies) {
    // The first family contained in the name wins: "jianyingpro" gives "jianying", and "xiaowan"
    // matches none and gets an empty view.
    if (name.find(f) != std::string_view::npos) return f;
  }
  return {};
}

bool contains_keyword(std::string_view text, const std::vector<std::string>& keywords) {
  const std::string lower = ascii_lower(text);
  // Keywords are compared as given against the lower-cased text, so they must already be in lower
  // case.
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return lower.find(k) != std::string::npos; });
}

}  // namespace fennlow::ffmpeg_env
