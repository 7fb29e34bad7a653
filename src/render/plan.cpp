#include "render/plan.hpp"

#include <cstring>
#include <nlohmann/json.hpp>

namespace fennlow::render {
namespace {

constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class UniformWriter {
 public:
  explicit UniformWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::uint32_t begin_slot() {
    const std::size_t offset = bytes_.size();
    bytes_.resize(offset + kUniformStride, 0);
    cursor_ = offset;
    return static_cast<std::uint32_t>(offset);
  }
  void put(const Mat4& m) { put_raw(m.data(), sizeof(float) * 16); }
  void put(float f) { put_raw(&f, sizeof f); }

 private:
  void put_raw(const void* data, std::size_t n) {
    std::memcpy(bytes_.data() + cursor_, data, n);
    cursor_ += n;
  }
  std::vector<std::uint8_t>& bytes_;
  std::size_t cursor_ = 0;
};

std::string missing_texture(const std::string& id) { return "纹理未上传: " + id; }

}  // namespace

Mat4 projection(float width, float height) {
  return {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
}

void plan_scene(const SceneDescriptor& scene, int width, int height, const TransitionRegistry& registry,
                TextureBook& textures, FramePlan& out) {
  out.width = width;
  out.height = height;
  out.draws.clear();
  out.skipped.clear();
  out.blurs.clear();
  out.uniforms.clear();
  out.uniforms.reserve(kUniformStride * (1 + scene.layers.size() + scene.filters.size()));
  UniformWriter w(out.uniforms);
  w.begin_slot();
  w.put(projection(static_cast<float>(width), static_cast<float>(height)));

  for (std::size_t i = 0; i < scene.layers.size(); ++i) {
    const LayerDescriptor& layer = scene.layers[i];
    const bool is_transition =
        layer.transition_id && layer.transition_progress && layer.secondary_uuid;
    DrawStep step;
    step.layer = i;
    step.texture_a = layer.uuid;
    if (is_transition) {
      const std::string& id = *layer.transition_id;
      step.kind = DrawKind::Transition;
      if (id == kCustomSlotId && registry.custom_ready()) {
        step.pipeline = "custom";
      } else if (const TransitionEntry* e = registry.find(id)) {
        step.pipeline = id;
        step.needs_compile = !e->compiled;
      } else {
        out.skipped.push_back({i, "未注册的转场 ID: " + id});
        continue;
      }
      step.texture_b = *layer.secondary_uuid;
      if (!textures.find(step.texture_a) || !textures.find(step.texture_b)) {
        out.skipped.push_back(
            {i, missing_texture(textures.find(step.texture_a) ? step.texture_b : step.texture_a)});
        continue;
      }
      step.uniform_offset = w.begin_slot();
      w.put(layer.matrix);
      w.put(layer.inv_matrix_a.value_or(kIdentity));
      w.put(layer.inv_matrix_b.value_or(kIdentity));
      w.put(*layer.transition_progress);
    } else {
      if (!textures.find(step.texture_a)) {
        out.skipped.push_back({i, missing_texture(step.texture_a)});
        continue;
      }
      step.pipeline = "composite";
      step.texture_b = step.texture_a;
      step.uniform_offset = w.begin_slot();
      w.put(layer.matrix);
      w.put(layer.opacity);
    }
    textures.touch(step.texture_a, scene.current_time);
    textures.touch(step.texture_b, scene.current_time);
    out.draws.push_back(std::move(step));
  }

  int current = 0;
  for (const FilterDescriptor& f : scene.filters) {
    if (f.filter_type != "blur") continue;
    BlurStep b;
    b.source = current;
    b.target = 1 - current;
    b.step_x = kBlurStepX * f.intensity;
    b.step_y = kBlurStepY * f.intensity;
    b.uniform_offset = w.begin_slot();
    w.put(b.step_x);
    w.put(b.step_y);
    out.blurs.push_back(b);
    current = b.target;
  }
  out.output = current;
}

std::string plan_to_json(const FramePlan& plan) {
  using nlohmann::json;
  json draws = json::array();
  for (const DrawStep& d : plan.draws) {
    draws.push_back({{"layer", d.layer},
                     {"kind", d.kind == DrawKind::Transition ? "transition" : "plain"},
                     {"pipeline", d.pipeline},
                     {"compile", d.needs_compile},
                     {"a", d.texture_a},
                     {"b", d.texture_b},
                     {"uniform", d.uniform_offset}});
  }
  json skipped = json::array();
  for (const SkippedLayer& s : plan.skipped) skipped.push_back({{"layer", s.layer}, {"reason", s.reason}});
  json blurs = json::array();
  for (const BlurStep& b : plan.blurs) {
    blurs.push_back({{"source", b.source}, {"target", b.target}, {"uniform", b.uniform_offset}});
  }
  json doc = {{"width", plan.width},   {"height", plan.height}, {"clear", true},
              {"draws", std::move(draws)}, {"skipped", std::move(skipped)},
              {"blurs", std::move(blurs)}, {"output", plan.output},
              {"uniform_bytes", plan.uniforms.size()}};
  return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace fennlow::render
