// `AnimationResult`: what the animation commands answer, success or failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/commands/json_fwd.hpp"

namespace fennlow::gif {

struct AnimationResult {
  std::string path;       // empty on failure
  std::string format;     // "gif" / "webp"; empty on failure
  std::string extension;  // empty on failure
  std::uint64_t size = 0;
  int success = 0;
  std::optional<std::string> error_msg;  // null on success

  static AnimationResult failure(std::string message);
  // Members in this order: path, format, extension, size, success, error_msg.
  Json to_json() const;
};

}  // namespace fennlow::gif
