// HTTP Range requests for local media (video elements seek with them).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fennlow::ipc {

struct ByteRange {
  std::uint64_t first = 0;  // inclusive
  std::uint64_t last = 0;   // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

enum class RangeKind {
  Whole,          // no usable Range header: send the whole file (200)
  Partial,        // one satisfiable range (206)
  Unsatisfiable,  // 416 with "bytes */<size>"
};

struct RangeRequest {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};

// Single ranges "bytes=a-b", "bytes=a-" and "bytes=-n" are honoured; a
// header that is malformed or asks for several ranges is ignored, as HTTP
// allows.
RangeRequest parse_range(std::string_view header, std::uint64_t file_size);

}  // namespace fennlow::ipc
