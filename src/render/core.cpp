/*
 * Implements the RenderCore members that do more than forward a call. plan turns scene text into a
 * frame plan kept in last_, whose packed uniforms the page reads through uniform_data and
 * uniform_size after each call. The other members turn texture, registry and compiler data into
 * strings for the page.
 */
#include "render/core.hpp"

#include <nlohmann/json.hpp>

#include "render/source.hpp"

namespace fennlow::render {

std::string RenderCore::plan(const std::string& scene_json, int width, int height) {
  SceneParse parsed = parse_scene(scene_json);
  std::string error = std::move(parsed.error);
  // The size is checked only when the scene parsed, so a parse error is reported in preference to
  // a bad size.
  if (parsed.scene && (width < 1 || height < 1)) {
    error = "目标尺寸无效: " + std::to_string(width) + "x" + std::to_string(height);
  }
  if (!error.empty()) {
    // Resetting last_ makes uniform_size 0 after a failed plan instead of leaving the previous
    // frame's bytes readable.
    last_ = FramePlan{};
    // The replace handler turns invalid UTF-8 in the error text into replacement characters
    // instead of throwing.
    return nlohmann::json{{"error", error}}.dump(-1, ' ', false,
                                                  nlohmann::json::error_handler_t::replace);
  }
  plan_scene(*parsed.scene, width, height, registry_, textures_, last_);
  return plan_to_json(last_);
}

std::string RenderCore::texture_info(const std::string& id) const {
  const TextureInfo* t = textures_.find(id);
  if (!t) return "null";
  return nlohmann::json{{"width", t->width}, {"height", t->height}, {"last_use", t->last_use}}.dump();
}

std::string RenderCore::compiled_source_for(const std::string& user_source) const {
  return compiled_source(prepare_source(user_source));
}

std::string RenderCore::entry_source(const std::string& id) const {
  const TransitionEntry* e = registry_.find(id);
  return e ? compiled_source(e->source) : std::string();
}

std::string RenderCore::compile_error_text(const std::string& messages_json) const {
  std::vector<CompilerMessage> messages;
  // Parsing with exceptions off yields a discarded value on bad text, which is not an array, so an
  // empty message list is formatted.
  nlohmann::json doc = nlohmann::json::parse(messages_json, nullptr, false);
  if (doc.is_array()) {
    for (const auto& m : doc) {
      if (!m.is_object()) continue;
      CompilerMessage cm;
      auto type = m.find("type");
      auto message = m.find("message");
      auto line = m.find("lineNum");
      cm.type = type != m.end() && type->is_string() ? type->get<std::string>() : "error";
      cm.message = message != m.end() && message->is_string() ? message->get<std::string>() : "";
      cm.line = line != m.end() && line->is_number() ? line->get<long>() : 0;
      messages.push_back(std::move(cm));
    }
  }
  return format_compile_errors(messages);
}

}  // namespace fennlow::render
