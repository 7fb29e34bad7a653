#pragma once
// The per-frame render plan: what the page's WebGPU layer encodes for one
// scene (clear, one draw per drawable layer, blur passes, blit), with every
// uniform already packed into one buffer image.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/registry.hpp"
#include "render/scene.hpp"
#include "render/textures.hpp"

namespace fennlow::render {

// Uniform slots are this far apart (WebGPU's minimum dynamic-offset
// alignment); slot 0 holds the projection.
inline constexpr std::uint32_t kUniformStride = 256;
inline constexpr std::size_t kTransitionUniformSize = 208;  // 3 x mat4x4 + progress + 3 pads
inline constexpr std::size_t kLayerUniformSize = 80;        // mat4x4 + opacity + 3 pads
inline constexpr std::size_t kBlurUniformSize = 16;         // vec2 step + 2 pads
// Blur step at intensity 1 in texture coordinates, independent of the target size.
inline constexpr float kBlurStepX = 5.0f / 640.0f;
inline constexpr float kBlurStepY = 5.0f / 360.0f;

// Column-major orthographic projection for a w x h target with the origin at
// the top-left corner and y growing downwards.
Mat4 projection(float width, float height);

enum class DrawKind { Plain, Transition };

struct DrawStep {
  std::size_t layer = 0;
  DrawKind kind = DrawKind::Plain;
  // "composite" for plain layers, "custom" for the custom slot, otherwise
  // the registry id whose pipeline draws the layer.
  std::string pipeline;
  bool needs_compile = false;  // a built-in used for the first time
  std::string texture_a;
  std::string texture_b;  // equals texture_a for plain layers
  std::uint32_t uniform_offset = 0;
};

struct SkippedLayer {
  std::size_t layer = 0;
  std::string reason;
};

struct BlurStep {
  int source = 0;  // intermediate texture index (0 or 1)
  int target = 1;
  float step_x = 0;
  float step_y = 0;
  std::uint32_t uniform_offset = 0;
};

struct FramePlan {
  int width = 0;
  int height = 0;
  std::vector<DrawStep> draws;
  std::vector<SkippedLayer> skipped;
  std::vector<BlurStep> blurs;
  int output = 0;  // intermediate index the blit reads
  std::vector<std::uint8_t> uniforms;
};

// Builds the plan for a parsed scene, recording current_time on the textures
// of every drawn layer. Layers that cannot be drawn (unknown transition,
// texture not uploaded) are listed with the reason and left out.
void plan_scene(const SceneDescriptor& scene, int width, int height, const TransitionRegistry& registry,
                TextureBook& textures, FramePlan& out);

// The plan as JSON text for the page (uniforms travel separately).
std::string plan_to_json(const FramePlan& plan);

}  // namespace fennlow::render
