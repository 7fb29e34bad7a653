/*
 * Builds failure results and serialises an AnimationResult to a JSON object, writing error_msg as
 * null when it is absent.
 */
#include "media_backends/gif/animation_result.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::gif {

AnimationResult AnimationResult::failure(std::string message) {
  AnimationResult r;
  r.error_msg = std::move(message);
  return r;
}

Json AnimationResult::to_json() const {
  Json j = Json::object();
  j["path"] = path;
  j["format"] = format;
  j["extension"] = extension;
  j["size"] = size;
  j["success"] = success;
  j["error_msg"] = error_msg ? Json(*error_msg) : Json(nullptr);
  return j;
}

}  // namespace fennlow::gif
