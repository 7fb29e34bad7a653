#pragma once
// RenderCore: the renderer's state that needs no GPU (registry, textures,
// last frame plan), behind the small string-and-number interface the page
// calls through web assembly.
#include <cstdint>
#include <string>
#include <string_view>

#include "render/plan.hpp"
#include "render/registry.hpp"
#include "render/textures.hpp"

namespace fennlow::render {

class RenderCore {
 public:
  // Plans a frame; the plan as JSON, or {"error": text}. The packed
  // uniforms stay readable through uniform_data()/uniform_size() until the
  // next call.
  std::string plan(const std::string& scene_json, int width, int height);
  const std::uint8_t* uniform_data() const { return last_.uniforms.data(); }
  std::size_t uniform_size() const { return last_.uniforms.size(); }

  std::string check_upload(const std::string& id, double byte_length, double width, double height,
                           double time) const {
    return TextureBook::check_upload(id, byte_length, width, height, time);
  }
  bool record_upload(const std::string& id, int width, int height, double time) {
    return textures_.record_upload(id, width, height, time);
  }
  bool remove_texture(const std::string& id) { return textures_.remove(id); }
  void clear_textures() { textures_.clear(); }
  // {width, height, last_use} as JSON, or "null".
  std::string texture_info(const std::string& id) const;

  // The shader module text for a user's source (header + prepared source).
  std::string compiled_source_for(const std::string& user_source) const;
  // The shader module text of a registry entry; empty when unknown.
  std::string entry_source(const std::string& id) const;
  void register_transition(const std::string& id, const std::string& key, const std::string& name,
                           const std::string& desc, const std::string& shader_src) {
    registry_.register_transition(id, key, name, desc, shader_src, true);
  }
  void mark_compiled(const std::string& id) { registry_.mark_compiled(id); }
  void set_custom_ready() { registry_.set_custom_ready(); }
  std::string transition_types() const { return registry_.types_json(); }
  std::string transition_info() const { return registry_.info_text(); }

  // messages_json: [{type, message, lineNum}] as the compiler reports them.
  std::string compile_error_text(const std::string& messages_json) const;

  const TransitionRegistry& registry() const { return registry_; }
  const TextureBook& textures() const { return textures_; }

 private:
  TransitionRegistry registry_;
  TextureBook textures_;
  FramePlan last_;
};

}  // namespace fennlow::render
