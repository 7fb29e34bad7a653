/*
 * Reads a single HTTP byte range against a known file size and clamps it into 0..size-1. Whenever
 * the header cannot be used it returns Whole, so the caller falls back to sending the full file.
 */
#include "ipc/range.hpp"

#include <charconv>

namespace fennlow::ipc {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts only a complete run of decimal digits, because from_chars must consume all of s; "5x"
// and "-3" both give nullopt.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

RangeRequest parse_range(std::string_view header, std::uint64_t size) {
  RangeRequest whole;
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (header.substr(0, unit.size()) != unit) return whole;
  std::string_view spec = trim(header.substr(unit.size()));
  // Several ranges are not served; Whole sends the full file instead.
  if (spec.find(',') != std::string_view::npos) return whole;
  std::size_t dash = spec.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim(spec.substr(0, dash));
  std::string_view b = trim(spec.substr(dash + 1));

  RangeRequest out{RangeKind::Partial, {}};
  if (a.empty()) {  // suffix: the last n bytes
    auto n = number(b);
    if (!n) return whole;
    // "bytes=-0", or any suffix of an empty file, selects nothing and is unsatisfiable.
    if (*n == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    // A suffix longer than the file covers it all: with size 100, "-500" gives 0-99 and "-30"
    // gives 70-99.
    out.range.first = *n >= size ? 0 : size - *n;
    out.range.last = size - 1;
    return out;
  }
  auto first = number(a);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!b.empty()) {
    last = number(b);
    // A reversed range such as "9-3" is treated as malformed and ignored, not refused.
    if (!last || *last < *first) return whole;
  }
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  out.range.first = *first;
  // An open or overlong end is clamped: with size 100, "90-" and "90-200" both give 90-99.
  out.range.last = (!last || *last >= size) ? size - 1 : *last;
  return out;
}

}  // namespace fennlow::ipc
