/*
 * Lists installed font families by loading a private fontconfig configuration, asking it for each
 * font's family field, and collecting the first family name of every font into a
 * case-insensitively ordered set that drops repeats and caps the count. The set is then copied out
 * as a sorted vector. Each fontconfig object is held by a unique_ptr with its destroy function, so
 * every early error return frees what was already made.
 */
#include "platform/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <set>
#include <strings.h>

#include "platform/text.hpp"

namespace fennlow::platform {

Result<std::vector<std::string>> installed_font_families() {
  // A configuration of our own: the global one is not ours to set up or tear down.
  std::unique_ptr<FcConfig, decltype(&FcConfigDestroy)> config(FcInitLoadConfigAndFonts(), FcConfigDestroy);
  if (!config) return Error{"cannot read the font configuration"};
  std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), FcPatternDestroy);
  std::unique_ptr<FcObjectSet, decltype(&FcObjectSetDestroy)> fields(FcObjectSetBuild(FC_FAMILY, nullptr),
                                                                      FcObjectSetDestroy);
  if (!pattern || !fields) return Error{"out of memory listing fonts"};
  // An empty pattern matches every font, and the object set limits each result to its family
  // field.
  std::unique_ptr<FcFontSet, decltype(&FcFontSetDestroy)> set(FcFontList(config.get(), pattern.get(), fields.get()),
                                                              FcFontSetDestroy);
  if (!set) return Error{"cannot list the installed fonts"};
  // Orders by strcasecmp and breaks ties by byte order, so names that differ only in case, such as
  // "Sans" and "sans", are both kept rather than merged as repeats.
  auto less = [](const std::string& a, const std::string& b) {
    const int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  };
  std::set<std::string, decltype(less)> names(less);
  // The cap is checked before each font, so at most kMaxFontFamilies names are kept and later
  // fonts are not read.
  for (int i = 0; i < set->nfont && names.size() < kMaxFontFamilies; ++i) {
    FcChar8* family = nullptr;
    // The first name is the family's own (others are translations).
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family) continue;
    std::string name(reinterpret_cast<const char*>(family));
    if (name.empty() || name.size() > kMaxFontFamilyName || !is_valid_utf8(name)) continue;
    names.insert(std::move(name));
  }
  return std::vector<std::string>(names.begin(), names.end());
}

}  // namespace fennlow::platform
