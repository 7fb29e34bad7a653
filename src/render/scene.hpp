#pragma once
// The scene description a frame is rendered from ({layers, filters,
// current_time} as JSON text).
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fennlow::render {

using Mat4 = std::array<float, 16>;  // column-major

struct LayerDescriptor {
  std::string uuid;
  Mat4 matrix{};
  float opacity = 1.0f;
  std::optional<std::string> transition_id;
  std::optional<float> transition_progress;
  std::optional<std::string> secondary_uuid;
  std::optional<Mat4> inv_matrix_a;
  std::optional<Mat4> inv_matrix_b;
  // A transition's pictures faded on their own (a clip's opacity); 1 when absent.
  float opacity_a = 1.0f;
  float opacity_b = 1.0f;
  // shader_src is accepted and not used for drawing.
};

struct FilterDescriptor {
  std::string filter_type;
  float intensity = 0;
};

struct SceneDescriptor {
  std::vector<LayerDescriptor> layers;
  std::vector<FilterDescriptor> filters;
  double current_time = 0;
};

struct SceneParse {
  std::optional<SceneDescriptor> scene;
  std::string error;  // "JSON 解析失败: " + reason when scene is empty
};

// Parses and checks a scene. Besides JSON syntax, a field of the wrong type,
// a matrix that is not 16 finite numbers or a non-finite number fails the
// whole scene with a reason naming the field (e.g. "layers[1].matrix"), so
// nothing is drawn from garbage. `layers` is required; `filters` defaults to
// none, `current_time` to 0, `opacity` to 1; null counts as absent for the
// optional fields.
SceneParse parse_scene(std::string_view json);

}  // namespace fennlow::render
