/*
 * Builds the per-frame plan from a parsed scene and serialises it for the page. plan_scene writes
 * every uniform through UniformWriter into one byte buffer, using one 256-byte slot for the
 * projection and one for each drawn layer and each blur. Each step records its slot's offset.
 * Layers that cannot be drawn go to skipped and get no slot. Blur passes alternate between two
 * intermediate textures, and plan_to_json emits everything except the uniform bytes, whose count
 * it reports.
 */
#include "render/plan.hpp"

#include <algorithm>
#include <cstring>

namespace fennlow::render {
namespace {

// Stands in for an inverse matrix that a transition layer leaves out.
constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class UniformWriter {
 public:
  explicit UniformWriter(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  // Appends one zero-filled stride, moves the cursor to its start and returns that offset. The
  // projection lands at 0 and the first drawn layer at 256; unwritten padding stays zero.
  std::uint32_t begin_slot() {
    const std::size_t offset = bytes_.size();
    bytes_.resize(offset + kUniformStride, 0);
    cursor_ = offset;
    return static_cast<std::uint32_t>(offset);
  }
  // Values go in back to back from the slot start, so the order of put calls fixes the layout the
  // shaders read.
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
  // Maps x from 0..w to -1..1 and y from 0..h to 1..-1. For w = 640, x = 640 gives 2/640 * 640 - 1
  // = 1; the last column holds the translation.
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
  // Reserves the upper bound, which is the projection plus one slot per layer and per filter.
  out.uniforms.reserve(kUniformStride * (1 + scene.layers.size() + scene.filters.size()));
  UniformWriter w(out.uniforms);
  w.begin_slot();
  w.put(projection(static_cast<float>(width), static_cast<float>(height)));

  for (std::size_t i = 0; i < scene.layers.size(); ++i) {
    const LayerDescriptor& layer = scene.layers[i];
    // A layer is a transition only when all three fields are set; otherwise it is drawn as a plain
    // composite.
    const bool is_transition =
        layer.transition_id && layer.transition_progress && layer.secondary_uuid;
    DrawStep step;
    step.layer = i;
    step.texture_a = layer.uuid;
    if (is_transition) {
      const std::string& id = *layer.transition_id;
      step.kind = DrawKind::Transition;
      // The custom slot is used only after set_custom_ready. Before that, "99" is looked up like
      // any id and skipped unless registered.
      if (id == kCustomSlotId && registry.custom_ready()) {
        step.pipeline = "custom";
      } else if (const TransitionEntry* e = registry.find(id)) {
        step.pipeline = id;
        // A registry entry not yet compiled asks the page to build its pipeline before drawing.
        step.needs_compile = !e->compiled;
      } else {
        out.skipped.push_back({i, "未注册的转场 ID: " + id});
        continue;
      }
      step.texture_b = *layer.secondary_uuid;
      if (!textures.find(step.texture_a) || !textures.find(step.texture_b)) {
        // The reason names texture a if it is missing, otherwise texture b.
        out.skipped.push_back(
            {i, missing_texture(textures.find(step.texture_a) ? step.texture_b : step.texture_a)});
        continue;
      }
      // The slot is taken only after every check, so skipped layers use no uniform space.
      step.uniform_offset = w.begin_slot();
      w.put(layer.matrix);
      // Three matrices (192 bytes) and three floats (12 bytes) fill 204 bytes, within the 208-byte
      // transition layout and the 256-byte slot.
      w.put(layer.inv_matrix_a.value_or(kIdentity));
      w.put(layer.inv_matrix_b.value_or(kIdentity));
      w.put(*layer.transition_progress);
      // Both opacities are clamped to 0..1, while progress is passed as given.
      w.put(std::clamp(layer.opacity_a, 0.0f, 1.0f));
      w.put(std::clamp(layer.opacity_b, 0.0f, 1.0f));
    } else {
      if (!textures.find(step.texture_a)) {
        out.skipped.push_back({i, missing_texture(step.texture_a)});
        continue;
      }
      step.pipeline = "composite";
      // Setting b equal to a lets the page bind two textures for every draw.
      step.texture_b = step.texture_a;
      step.uniform_offset = w.begin_slot();
      w.put(layer.matrix);
      w.put(layer.opacity);
    }
    // Only drawn layers stamp their textures with the scene time.
    textures.touch(step.texture_a, scene.current_time);
    textures.touch(step.texture_b, scene.current_time);
    out.draws.push_back(std::move(step));
  }

  // current holds the index of the intermediate texture with the latest result. Two blurs run 0->1
  // and then 1->0, giving output 0; with no blurs the output is 0.
  int current = 0;
  for (const FilterDescriptor& f : scene.filters) {
    // Filters other than blur are ignored and take no slot.
    if (f.filter_type != "blur") continue;
    BlurStep b;
    b.source = current;
    b.target = 1 - current;
    // The step scales linearly with intensity: intensity 2 gives step_x = 10/640.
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

// Written by hand rather than through a JSON document: this runs every frame.
std::string plan_to_json(const FramePlan& plan) {
  std::string out;
  // A size estimate per element, so that a typical plan is appended without reallocating.
  out.reserve(160 + 120 * plan.draws.size() + 80 * plan.skipped.size() + 48 * plan.blurs.size());
  const auto num = [&out](std::size_t v) { out += std::to_string(v); };
  const auto text = [&out](std::string_view s) {
    out += '"';
    for (const char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[(c >> 4) & 0xf];
        out += kHex[c & 0xf];
      } else {
        out += c;
      }
    }
    out += '"';
  };
  out += "{\"width\":";
  // The casts hold because plan_scene runs only with width and height of at least 1.
  num(static_cast<std::size_t>(plan.width));
  out += ",\"height\":";
  num(static_cast<std::size_t>(plan.height));
  out += ",\"clear\":true,\"draws\":[";
  for (std::size_t i = 0; i < plan.draws.size(); ++i) {
    const DrawStep& d = plan.draws[i];
    // Every element except the first is preceded by a comma.
    out += i ? ",{\"layer\":" : "{\"layer\":";
    num(d.layer);
    out += d.kind == DrawKind::Transition ? ",\"kind\":\"transition\",\"pipeline\":" : ",\"kind\":\"plain\",\"pipeline\":";
    text(d.pipeline);
    out += d.needs_compile ? ",\"compile\":true,\"a\":" : ",\"compile\":false,\"a\":";
    text(d.texture_a);
    out += ",\"b\":";
    text(d.texture_b);
    out += ",\"uniform\":";
    num(d.uniform_offset);
    out += '}';
  }
  out += "],\"skipped\":[";
  for (std::size_t i = 0; i < plan.skipped.size(); ++i) {
    out += i ? ",{\"layer\":" : "{\"layer\":";
    num(plan.skipped[i].layer);
    out += ",\"reason\":";
    text(plan.skipped[i].reason);
    out += '}';
  }
  out += "],\"blurs\":[";
  for (std::size_t i = 0; i < plan.blurs.size(); ++i) {
    const BlurStep& b = plan.blurs[i];
    out += i ? ",{\"source\":" : "{\"source\":";
    num(static_cast<std::size_t>(b.source));
    out += ",\"target\":";
    num(static_cast<std::size_t>(b.target));
    out += ",\"uniform\":";
    num(b.uniform_offset);
    out += '}';
  }
  out += "],\"output\":";
  num(static_cast<std::size_t>(plan.output));
  out += ",\"uniform_bytes\":";
  // uniform_bytes lets the page size the view it reads through uniforms().
  num(plan.uniforms.size());
  out += '}';
  return out;
}

}  // namespace fennlow::render
