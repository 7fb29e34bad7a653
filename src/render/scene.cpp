#include "render/scene.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace fennlow::render {
namespace {

using nlohmann::json;

// Collects the parser's message for malformed JSON without exceptions (the
// web assembly build has them disabled).
struct ErrorOnlySax : nlohmann::json_sax<json> {
  std::string message;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    message = ex.what();
    return false;
  }
};

struct Reader {
  std::string error;

  bool fail(const std::string& path, const std::string& what) {
    if (error.empty()) error = path + ": " + what;
    return false;
  }

  static bool absent(const json& obj, const char* key) {
    auto it = obj.find(key);
    return it == obj.end() || it->is_null();
  }

  bool number(const json& v, const std::string& path, double& out) {
    if (!v.is_number()) return fail(path, "需要数字");
    out = v.get<double>();
    if (!std::isfinite(out)) return fail(path, "需要有限数字");
    return true;
  }

  bool number_f(const json& v, const std::string& path, float& out) {
    double d = 0;
    if (!number(v, path, d)) return false;
    out = static_cast<float>(d);
    if (!std::isfinite(out)) return fail(path, "数值超出范围");
    return true;
  }

  bool text(const json& v, const std::string& path, std::string& out) {
    if (!v.is_string()) return fail(path, "需要字符串");
    out = v.get_ref<const std::string&>();
    return true;
  }

  bool matrix(const json& v, const std::string& path, Mat4& out) {
    if (!v.is_array() || v.size() != 16) {
      return fail(path, "需要 16 个数字的数组" +
                            (v.is_array() ? "，实际 " + std::to_string(v.size()) + " 个" : std::string()));
    }
    for (std::size_t i = 0; i < 16; ++i) {
      if (!number_f(v[i], path + "[" + std::to_string(i) + "]", out[i])) return false;
    }
    return true;
  }

  bool layer(const json& v, const std::string& path, LayerDescriptor& out) {
    if (!v.is_object()) return fail(path, "需要对象");
    if (absent(v, "uuid")) return fail(path + ".uuid", "缺少字段");
    if (!text(v["uuid"], path + ".uuid", out.uuid)) return false;
    if (absent(v, "matrix")) return fail(path + ".matrix", "缺少字段");
    if (!matrix(v["matrix"], path + ".matrix", out.matrix)) return false;
    if (!absent(v, "opacity") && !number_f(v["opacity"], path + ".opacity", out.opacity)) return false;
    if (!absent(v, "transition_id")) {
      out.transition_id.emplace();
      if (!text(v["transition_id"], path + ".transition_id", *out.transition_id)) return false;
    }
    if (!absent(v, "transition_progress")) {
      out.transition_progress.emplace();
      if (!number_f(v["transition_progress"], path + ".transition_progress", *out.transition_progress)) {
        return false;
      }
    }
    if (!absent(v, "secondary_uuid")) {
      out.secondary_uuid.emplace();
      if (!text(v["secondary_uuid"], path + ".secondary_uuid", *out.secondary_uuid)) return false;
    }
    for (auto [key, slot] : {std::pair{"inv_matrix_a", &out.inv_matrix_a},
                             std::pair{"inv_matrix_b", &out.inv_matrix_b}}) {
      if (absent(v, key)) continue;
      slot->emplace();
      if (!matrix(v[key], path + "." + key, **slot)) return false;
    }
    if (!absent(v, "shader_src") && !v["shader_src"].is_string()) {
      return fail(path + ".shader_src", "需要字符串");
    }
    return true;
  }

  bool filter(const json& v, const std::string& path, FilterDescriptor& out) {
    if (!v.is_object()) return fail(path, "需要对象");
    if (absent(v, "filter_type")) return fail(path + ".filter_type", "缺少字段");
    if (!text(v["filter_type"], path + ".filter_type", out.filter_type)) return false;
    if (absent(v, "intensity")) return fail(path + ".intensity", "缺少字段");
    return number_f(v["intensity"], path + ".intensity", out.intensity);
  }

  bool scene(const json& v, SceneDescriptor& out) {
    if (!v.is_object()) return fail("scene", "需要对象");
    if (absent(v, "layers")) return fail("layers", "缺少字段");
    const json& layers = v["layers"];
    if (!layers.is_array()) return fail("layers", "需要数组");
    out.layers.resize(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
      if (!layer(layers[i], "layers[" + std::to_string(i) + "]", out.layers[i])) return false;
    }
    if (!absent(v, "filters")) {
      const json& filters = v["filters"];
      if (!filters.is_array()) return fail("filters", "需要数组");
      out.filters.resize(filters.size());
      for (std::size_t i = 0; i < filters.size(); ++i) {
        if (!filter(filters[i], "filters[" + std::to_string(i) + "]", out.filters[i])) return false;
      }
    }
    if (!absent(v, "current_time") && !number(v["current_time"], "current_time", out.current_time)) {
      return false;
    }
    return true;
  }
};

}  // namespace

SceneParse parse_scene(std::string_view text) {
  SceneParse result;
  json doc = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    ErrorOnlySax sax;
    json::sax_parse(text.begin(), text.end(), &sax);
    result.error = "JSON 解析失败: " + (sax.message.empty() ? std::string("无效的 JSON") : sax.message);
    return result;
  }
  Reader reader;
  SceneDescriptor scene;
  if (!reader.scene(doc, scene)) {
    result.error = "JSON 解析失败: " + reader.error;
    return result;
  }
  result.scene = std::move(scene);
  return result;
}

}  // namespace fennlow::render
