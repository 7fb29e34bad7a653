// JSON text from outside the host (call arguments, page events, socket
// headers, store files) parsed with limits: nesting depth and the number of
// values are bounded before anything recursive (copying, writing,
// comparing, converting) ever touches the document.
//
// nlohmann's own DOM parser has no depth limit; its SAX parser is
// iterative, so the document is built here from SAX events and refused as
// soon as a limit is crossed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lib/result.hpp"

namespace fennlow {

struct JsonLimits {
  // Far deeper than any argument of any command.
  std::size_t max_depth = 512;
  // Every value counts (each costs at least 16 bytes in memory); 0 means no
  // limit.
  std::size_t max_values = 16u << 20;
};

// Parses `text` into a document of type J (nlohmann::json or
// nlohmann::ordered_json). The error texts read "JSON nested deeper than
// 512 levels", "JSON has more than N values" or the parser's own message.
template <class J>
Result<J> parse_json_limited(std::string_view text, const JsonLimits& limits = {});

// Takes a document apart, leaving null, without allocating anything.
// nlohmann's destructor first copies a container's children into a vector
// as long as the container; when memory has run out that allocation throws
// inside a destructor and ends the program. Documents that may be large
// (anything parsed from outside, call arguments and answers) are released
// through here instead. The recursion follows the nesting, which the
// limited parser bounds; below 4096 levels the rest is left to the
// destructor.
template <class J>
void release_json(J& doc) noexcept;

}  // namespace fennlow
