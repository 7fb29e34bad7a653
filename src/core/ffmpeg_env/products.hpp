// The video software known to carry its own FFmpeg, in priority order, and
// the keyword rules that recognise each product's launchers, inventory lines
// and install folders.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::ffmpeg_env {

struct Product {
  std::string_view executable;  // the product's Windows executable name
};

// JianyingPro, DaVinci Resolve, CapCut, xiaowan, Format Factory,
// LosslessCut, OBS Studio, Shotcut.
std::span<const Product> products();

// Lower-cased executable name without ".exe": "jianyingpro", "resolve", ...
std::string search_name(std::string_view executable);

// The search name plus the product's extra keywords, sorted by byte order,
// without duplicates.
std::vector<std::string> keyword_list(std::string_view search_name);

// The family whose well-known install folders apply to this product, or
// empty when it has none.
std::string_view install_family(std::string_view search_name);

// ASCII lower case; other bytes (CJK, accents) are kept.
std::string ascii_lower(std::string_view text);

// True when the lower-cased `text` contains one of `keywords`.
bool contains_keyword(std::string_view text, const std::vector<std::string>& keywords);

}  // namespace fennlow::ffmpeg_env
