/*
 * Reads export options from JSON, either an object or a six-element array, and checks their size
 * and rate limits. It also derives the GIF palette size, the dithering filter and plain decimal
 * number text for FFmpeg. Both parse paths walk kMembers by index, and set_member dispatches on
 * that same index, so reordering the name table changes which field each value lands in.
 */
#include "media_backends/gif/gif_options.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "lib/commands/arg_errors.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::gif {

namespace {

// Index order matters: 0 to 3 are the u32 fields in the order of set_member's pointer table, 4 is
// the boolean and 5 the optional text.
constexpr std::array<const char*, 6> kMembers = {"width", "height", "fps", "quality", "transparent",
                                                 "format"};

// Conversion errors in the JSON reader's wording, naming the member.
Result<std::uint32_t> read_u32(const Json& v, const char* name) {
  const std::string where = std::string(" for `") + name + "`";
  // A float with no fractional part counts as whole, so 640.0 reads as 640 while 640.5 is refused.
  const bool whole = v.is_number_integer() || v.is_number_unsigned() ||
                     (v.is_number_float() && std::floor(v.get<double>()) == v.get<double>());
  // The type check comes before the value check, so a string gets the type error rather than
  // "invalid value".
  if (!v.is_number()) return Error{invalid_type(v, "u32") + where};
  if (!whole || v.get<double>() < 0 || v.get<double>() > 4294967295.0) {
    return Error{"invalid value: " + describe_json_value(v) + ", expected u32" + where};
  }
  return static_cast<std::uint32_t>(v.get<double>());
}

// Maps the i-th kMembers name to its field; `i` must be below 6.
Result<void> set_member(GifOptions& o, std::size_t i, const Json& v) {
  if (i < 4) {
    auto n = read_u32(v, kMembers[i]);
    if (!n) return Error{n.error()};
    std::uint32_t* fields[] = {&o.width, &o.height, &o.fps, &o.quality};
    *fields[i] = *n;
    return {};
  }
  if (i == 4) {
    if (!v.is_boolean()) return Error{invalid_type(v, "a boolean") + " for `transparent`"};
    o.transparent = v.get<bool>();
    return {};
  }
  // Null for `format` leaves the field absent, which output_format reads as GIF.
  if (v.is_null()) return {};
  if (!v.is_string()) return Error{invalid_type(v, "a string") + " for `format`"};
  o.format = v.get<std::string>();
  return {};
}

std::string lower(std::string s) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

Format GifOptions::output_format() const {
  // For example, absent or "gif" gives Gif, and "WebP" gives Webp.
  return format && lower(*format) == "webp" ? Format::Webp : Format::Gif;
}

Result<GifOptions> parse_gif_options(const Json& value) {
  GifOptions o;
  if (value.is_array()) {
    // Every element, `format` included, must be present (null for "absent").
    if (value.size() != kMembers.size()) {
      return Error{"invalid length " + std::to_string(value.size()) +
                   ", expected struct GifOptions with 6 elements"};
    }
    for (std::size_t i = 0; i < kMembers.size(); ++i) {
      if (auto r = set_member(o, i, value[i]); !r) return Error{r.error()};
    }
    return o;
  }
  // Object members not named in kMembers are ignored.
  if (!value.is_object()) return Error{invalid_type(value, "struct GifOptions")};
  for (std::size_t i = 0; i < kMembers.size(); ++i) {
    auto it = value.find(kMembers[i]);
    if (it == value.end()) {
      // Only `format` (index 5, the last) may be missing. Breaking here is the same as continuing,
      // since nothing follows it.
      if (i == 5) break;
      return Error{std::string("missing field `") + kMembers[i] + "`"};
    }
    if (auto r = set_member(o, i, *it); !r) return Error{r.error()};
  }
  return o;
}

Result<void> check_ranges(const GifOptions& o, bool check_height) {
  // For example, a WebP width of 20000 gives "`width` must be between 1 and 16383, got 20000".
  const std::uint32_t max_side = o.output_format() == Format::Webp ? 16383 : 65535;
  auto side = [&](const char* name, std::uint32_t v) -> Result<void> {
    if (v < 1 || v > max_side) {
      return Error{std::string("`") + name + "` must be between 1 and " + std::to_string(max_side) +
                   ", got " + std::to_string(v)};
    }
    return {};
  };
  if (auto r = side("width", o.width); !r) return r;
  if (check_height) {
    if (auto r = side("height", o.height); !r) return r;
  }
  if (o.fps < 1 || o.fps > 100) {
    return Error{"`fps` must be between 1 and 100, got " + std::to_string(o.fps)};
  }
  return {};
}

Result<void> check_transparent_size(const GifOptions& o) {
  // For example, 4096x4096 is 16777216 pixels and passes, while 4097x4096 fails.
  if (std::uint64_t(o.width) * o.height <= kMaxTransparentFramePixels) return {};
  return Error{"透明导出的画面过大: " + std::to_string(o.width) + "×" + std::to_string(o.height) + " 像素，上限为 " +
               std::to_string(kMaxTransparentFramePixels) + " 像素"};
}

const char* extension_of(Format format) { return format == Format::Webp ? "webp" : "gif"; }

std::uint32_t palette_colors(std::uint32_t quality) {
  const std::uint32_t q = std::min<std::uint32_t>(std::max<std::uint32_t>(quality, 10), 100);
  // The quality is clamped to 10..100 first. Quality 55 gives 32 + 45*224/90 = 144 colours, and
  // quality 100 gives 256.
  return 32 + (q - 10) * 224 / 90;
}

std::string paletteuse_filter(std::uint32_t quality) {
  if (quality >= 70) return "paletteuse";
  if (quality >= 40) return "paletteuse=dither=bayer";
  return "paletteuse=dither=none";
}

std::string number_text(double value) {
  // std::to_chars in fixed notation without a precision is the shortest text
  // that reads back as the same value, never with an exponent.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  // to_chars reports an error only when the buffer is too short, and "0" is returned then.
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

}  // namespace fennlow::gif
