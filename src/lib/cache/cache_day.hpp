// Calendar days as the cache names its folders ("%Y-%m-%d", local time).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow {

using CacheDay = std::chrono::year_month_day;

CacheDay local_today();
std::string format_cache_day(CacheDay day);
// Accepts what "%Y-%m-%d" reads: digits for the year, one or two digits for
// month and day, a real calendar date, nothing after it.
std::optional<CacheDay> parse_cache_day(std::string_view name);

// get_cache_path with "today" given by the caller (the service itself passes
// local_today()).
Result<std::string> get_cache_path_on(const std::string& kind, CacheDay today);

}  // namespace fennlow
