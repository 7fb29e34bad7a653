/*
 * Turns the current local day into a CacheDay, prints a day as a zero-padded "YYYY-MM-DD" folder
 * name, and parses such names back. Parsing accepts the printed form and also shorter unpadded
 * fields, so a folder name round-trips through format_cache_day and parse_cache_day.
 */
#include "lib/cache/cache_day.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace fennlow {

CacheDay local_today() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  // localtime_r gives a year counted from 1900 and a month counted from 0, hence the offsets.
  localtime_r(&now, &tm);
  return CacheDay{std::chrono::year{tm.tm_year + 1900},
                  std::chrono::month{static_cast<unsigned>(tm.tm_mon + 1)},
                  std::chrono::day{static_cast<unsigned>(tm.tm_mday)}};
}

std::string format_cache_day(CacheDay day) {
  // The year is padded to at least four digits, month and day to two.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return buf;
}

namespace {

// Reads between `min` and `max` decimal digits at `pos`.
bool read_number(std::string_view s, std::size_t& pos, std::size_t min, std::size_t max, int& out) {
  std::size_t end = pos;
  while (end < s.size() && end - pos < max && s[end] >= '0' && s[end] <= '9') ++end;
  if (end - pos < min) return false;
  auto [ptr, ec] = std::from_chars(s.data() + pos, s.data() + end, out);
  if (ec != std::errc{} || ptr != s.data() + end) return false;
  pos = end;
  return true;
}

}  // namespace

std::optional<CacheDay> parse_cache_day(std::string_view name) {
  std::size_t pos = 0;
  int y = 0, m = 0, d = 0;
  if (!read_number(name, pos, 1, 5, y)) return std::nullopt;
  if (pos >= name.size() || name[pos++] != '-') return std::nullopt;
  if (!read_number(name, pos, 1, 2, m)) return std::nullopt;
  if (pos >= name.size() || name[pos++] != '-') return std::nullopt;
  if (!read_number(name, pos, 1, 2, d)) return std::nullopt;
  // Any text after the day makes the name undated.
  if (pos != name.size()) return std::nullopt;
  CacheDay day{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
               std::chrono::day{static_cast<unsigned>(d)}};
  // ok() rejects impossible dates such as month 13 or month 2 day 30.
  if (!day.ok()) return std::nullopt;
  return day;
}

}  // namespace fennlow
