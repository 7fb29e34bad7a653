/*
 * Parses the per-frame scene JSON into a SceneDescriptor through a SAX handler. The handler keeps
 * a stack of contexts (root, layers array, layer, filters array, filter, matrix) and the last key
 * seen, and each value event is routed by the top context and that key. Containers under keys it
 * does not use are skipped by counting depth, and scalars under such keys are ignored. The first
 * error is kept and stops the parse, and parse_scene wraps it into one message with a path such as
 * layers[2].matrix[5].
 */
#include "render/scene.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace fennlow::render {
namespace {

using nlohmann::json;

// Reads the scene straight from the parser's events into SceneDescriptor:
// no document tree is built, which keeps planning a frame cheap (the scene
// arrives as text every frame). Works without exceptions (the web assembly
// build has them disabled).
class SceneSax final : public nlohmann::json_sax<json> {
 public:
  SceneDescriptor scene;
  std::string error;

  bool null() override { return scalar(Kind::Null, 0, nullptr); }
  // Booleans and binary values count as Other, so they are rejected only where a field needs a
  // particular type.
  bool boolean(bool) override { return scalar(Kind::Other, 0, nullptr); }
  // Integers are carried as double, like every other number.
  bool number_integer(number_integer_t v) override { return scalar(Kind::Number, static_cast<double>(v), nullptr); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(Kind::Number, static_cast<double>(v), nullptr); }
  bool number_float(number_float_t v, const string_t&) override { return scalar(Kind::Number, v, nullptr); }
  bool string(string_t& v) override { return scalar(Kind::String, 0, &v); }
  bool binary(binary_t&) override { return scalar(Kind::Other, 0, nullptr); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Keys inside a skipped container are ignored, so key_ still names the field being skipped.
    if (skip_ == 0) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Keeps an earlier field error in preference to the parser's message; returning false stops
    // the parse.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  enum class Kind { Null, Number, String, Other };
  enum class Ctx { Root, Layers, Layer, Filters, Filter, Matrix };

  bool fail(const std::string& path, const std::string& what) {
    // Only the first error is stored, and returning false makes sax_parse stop.
    if (error.empty()) error = path + ": " + what;
    return false;
  }
  // size() - 1 works because each element is appended before it is checked, so a failing first
  // layer still reads layers[0].
  std::string layer_path() const { return "layers[" + std::to_string(scene.layers.size() - 1) + "]"; }
  std::string filter_path() const { return "filters[" + std::to_string(scene.filters.size() - 1) + "]"; }
  // Builds the path from the innermost layer or filter plus key_, for example
  // filters[1].intensity.
  std::string field_path() const { return (stack_.back() == Ctx::Layer ? layer_path() : filter_path()) + "." + key_; }

  bool to_float(double d, const std::string& path, float& out) {
    out = static_cast<float>(d);
    // The double is checked first, so NaN or infinity reports a needed finite number. A finite
    // double too large for float, such as 1e39, becomes infinite after the cast and reports out of
    // range.
    if (!std::isfinite(d)) return fail(path, "需要有限数字");
    if (!std::isfinite(out)) return fail(path, "数值超出范围");
    return true;
  }

  bool is_matrix_key() const { return key_ == "matrix" || key_ == "inv_matrix_a" || key_ == "inv_matrix_b"; }
  static bool is_text_key(const std::string& k) {
    return k == "uuid" || k == "transition_id" || k == "secondary_uuid" || k == "shader_src";
  }

  bool open(bool object) {
    // Inside a skipped field only the depth counts.
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    if (stack_.empty()) {
      // The top level must be an object.
      if (!object) return fail("scene", "需要对象");
      stack_.push_back(Ctx::Root);
      return true;
    }
    switch (stack_.back()) {
      case Ctx::Root:
        if (key_ == "layers" || key_ == "filters") {
          // layers and filters must be arrays; an object under either key fails.
          if (object) return fail(key_, "需要数组");
          if (key_ == "layers") has_layers_ = true;
          stack_.push_back(key_ == "layers" ? Ctx::Layers : Ctx::Filters);
          return true;
        }
        // A container under current_time fails, while containers under other root keys fall
        // through to be skipped.
        if (key_ == "current_time") return fail(key_, "需要数字");
        break;
      case Ctx::Layers:
        // The element is appended before the type check so the error path can name its index.
        scene.layers.emplace_back();
        if (!object) return fail(layer_path(), "需要对象");
        // Per-element presence flags are reset, and key_ is cleared so the previous element's last
        // key does not route this one.
        has_uuid_ = has_matrix_ = false;
        key_.clear();
        stack_.push_back(Ctx::Layer);
        return true;
      case Ctx::Filters:
        scene.filters.emplace_back();
        if (!object) return fail(filter_path(), "需要对象");
        has_type_ = has_intensity_ = false;
        key_.clear();
        stack_.push_back(Ctx::Filter);
        return true;
      case Ctx::Layer:
        if (is_matrix_key()) {
          if (object) return fail(field_path(), "需要 16 个数字的数组");
          LayerDescriptor& layer = scene.layers.back();
          // An optional inverse matrix is emplaced as its array opens, and the numbers are then
          // written straight into it.
          matrix_ = key_ == "matrix" ? &layer.matrix
                    : key_ == "inv_matrix_a" ? &layer.inv_matrix_a.emplace()
                                             : &layer.inv_matrix_b.emplace();
          if (key_ == "matrix") has_matrix_ = true;
          matrix_path_ = field_path();
          matrix_count_ = 0;
          stack_.push_back(Ctx::Matrix);
          return true;
        }
        if (is_text_key(key_)) return fail(field_path(), "需要字符串");
        if (key_ == "opacity" || key_ == "transition_progress") return fail(field_path(), "需要数字");
        break;
      case Ctx::Filter:
        if (key_ == "filter_type") return fail(field_path(), "需要字符串");
        if (key_ == "intensity") return fail(field_path(), "需要数字");
        break;
      case Ctx::Matrix:
        // A nested array or object inside a matrix fails at the index it would occupy.
        return fail(matrix_path_ + "[" + std::to_string(matrix_count_) + "]", "需要数字");
    }
    // 1 counts the container just opened; the matching close brings it back to 0.
    skip_ = 1;  // a field this scene does not use
    return true;
  }

  bool close() {
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    const Ctx ctx = stack_.back();
    // Required fields are checked when their container closes, after all of its keys have been
    // seen.
    stack_.pop_back();
    switch (ctx) {
      case Ctx::Root:
        // filters may be absent; layers may not.
        if (!has_layers_) return fail("layers", "缺少字段");
        break;
      case Ctx::Layer:
        if (!has_uuid_) return fail(layer_path() + ".uuid", "缺少字段");
        if (!has_matrix_) return fail(layer_path() + ".matrix", "缺少字段");
        break;
      case Ctx::Filter:
        if (!has_type_) return fail(filter_path() + ".filter_type", "缺少字段");
        if (!has_intensity_) return fail(filter_path() + ".intensity", "缺少字段");
        break;
      case Ctx::Matrix:
        // A matrix needs exactly 16 numbers. Extra values are counted but not stored, so 17
        // numbers report "actual 17".
        if (matrix_count_ != 16) {
          return fail(matrix_path_, "需要 16 个数字的数组，实际 " + std::to_string(matrix_count_) + " 个");
        }
        break;
      default:
        break;
    }
    // key_ is cleared so the next event in the parent context does not reuse the closed field's
    // key.
    key_.clear();
    return true;
  }

  bool scalar(Kind kind, double number, std::string* text) {
    if (skip_ > 0) return true;
    // A top-level scalar such as 42 is not an object.
    if (stack_.empty()) return fail("scene", "需要对象");
    switch (stack_.back()) {
      case Ctx::Root:
        // null is accepted, but has_layers_ stays false, so "layers": null still fails at the root
        // close as missing. "filters": null just means no filters.
        if (key_ == "layers" || key_ == "filters") return kind == Kind::Null || fail(key_, "需要数组");
        if (key_ == "current_time") {
          // A null current_time keeps the default value.
          if (kind == Kind::Null) return true;
          if (kind != Kind::Number) return fail(key_, "需要数字");
          if (!std::isfinite(number)) return fail(key_, "需要有限数字");
          scene.current_time = number;
        }
        return true;
      case Ctx::Layers:
        // A scalar inside the layers array appends an element so that the error can name its
        // index.
        scene.layers.emplace_back();
        return fail(layer_path(), "需要对象");
      case Ctx::Filters:
        scene.filters.emplace_back();
        return fail(filter_path(), "需要对象");
      case Ctx::Matrix:
        if (kind != Kind::Number) return fail(matrix_path_ + "[" + std::to_string(matrix_count_) + "]", "需要数字");
        // Values past the 16th are counted but not stored, so close can report the real count.
        if (matrix_count_ < 16 &&
            !to_float(number, matrix_path_ + "[" + std::to_string(matrix_count_) + "]", (*matrix_)[matrix_count_])) {
          return false;
        }
        ++matrix_count_;
        return true;
      case Ctx::Layer:
        return layer_field(kind, number, text);
      case Ctx::Filter:
        return filter_field(kind, number, text);
    }
    return true;
  }

  bool layer_field(Kind kind, double number, std::string* text) {
    LayerDescriptor& layer = scene.layers.back();
    // null clears an optional field and resets opacity_a and opacity_b to 1. Null for uuid or
    // matrix sets no presence flag, so the layer close reports that field as missing.
    if (kind == Kind::Null) {  // an absent optional field
      if (key_ == "transition_id") layer.transition_id.reset();
      if (key_ == "secondary_uuid") layer.secondary_uuid.reset();
      if (key_ == "transition_progress") layer.transition_progress.reset();
      if (key_ == "inv_matrix_a") layer.inv_matrix_a.reset();
      if (key_ == "inv_matrix_b") layer.inv_matrix_b.reset();
      if (key_ == "opacity_a") layer.opacity_a = 1.0f;
      if (key_ == "opacity_b") layer.opacity_b = 1.0f;
      return true;
    }
    // shader_src must be a string but is not stored.
    if (is_text_key(key_)) {
      if (kind != Kind::String) return fail(field_path(), "需要字符串");
      if (key_ == "uuid") {
        layer.uuid = std::move(*text);
        has_uuid_ = true;
      } else if (key_ == "transition_id") {
        layer.transition_id = std::move(*text);
      } else if (key_ == "secondary_uuid") {
        layer.secondary_uuid = std::move(*text);
      }
      return true;
    }
    // A scalar under a matrix key fails, while null was already accepted above.
    if (is_matrix_key()) return fail(field_path(), "需要 16 个数字的数组");
    // Keys the layer does not use are ignored here, whatever their value.
    if (key_ == "opacity" || key_ == "transition_progress" || key_ == "opacity_a" || key_ == "opacity_b") {
      if (kind != Kind::Number) return fail(field_path(), "需要数字");
      float value = 0;
      if (!to_float(number, field_path(), value)) return false;
      if (key_ == "opacity") {
        layer.opacity = value;
      } else if (key_ == "opacity_a") {
        layer.opacity_a = value;
      } else if (key_ == "opacity_b") {
        layer.opacity_b = value;
      } else {
        layer.transition_progress = value;
      }
    }
    return true;
  }

  bool filter_field(Kind kind, double number, std::string* text) {
    FilterDescriptor& filter = scene.filters.back();
    // null for filter_type or intensity sets no presence flag, so the filter close reports that
    // field as missing.
    if (key_ == "filter_type" && kind != Kind::Null) {
      if (kind != Kind::String) return fail(field_path(), "需要字符串");
      filter.filter_type = std::move(*text);
      has_type_ = true;
    } else if (key_ == "intensity" && kind != Kind::Null) {
      if (kind != Kind::Number) return fail(field_path(), "需要数字");
      if (!to_float(number, field_path(), filter.intensity)) return false;
      has_intensity_ = true;
    }
    return true;
  }

  std::vector<Ctx> stack_;
  std::string key_;
  int skip_ = 0;
  bool has_layers_ = false;
  bool has_uuid_ = false;
  bool has_matrix_ = false;
  bool has_type_ = false;
  bool has_intensity_ = false;
  Mat4* matrix_ = nullptr;
  std::size_t matrix_count_ = 0;
  std::string matrix_path_;
};

}  // namespace

SceneParse parse_scene(std::string_view text) {
  SceneParse result;
  SceneSax sax;
  // sax_parse returns false on a syntax error or when a handler stops it. If no message was
  // stored, a generic invalid-JSON text is used.
  if (!json::sax_parse(text.begin(), text.end(), &sax) || !sax.error.empty()) {
    result.error = "JSON 解析失败: " + (sax.error.empty() ? std::string("无效的 JSON") : sax.error);
    return result;
  }
  // scene is set only on success, and callers test it before planning.
  result.scene = std::move(sax.scene);
  return result;
}

}  // namespace fennlow::render
