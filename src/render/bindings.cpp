// Web assembly interface of the renderer core (embind). Built only by em++.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include "render/core.hpp"
#include "render/shaders.hpp"

namespace {

using fennlow::render::RenderCore;

// A view of the last plan's packed uniforms in the module's memory; valid
// until the next plan or memory growth, so the page copies it at once.
emscripten::val uniform_view(const RenderCore& core) {
  return emscripten::val(emscripten::typed_memory_view(core.uniform_size(), core.uniform_data()));
}

std::string composite() { return std::string(fennlow::render::composite_shader()); }
std::string blur() { return std::string(fennlow::render::blur_shader()); }
std::string blit() { return std::string(fennlow::render::blit_shader()); }
std::string header() { return std::string(fennlow::render::common_header()); }

}  // namespace

EMSCRIPTEN_BINDINGS(fennlow_render) {
  using namespace emscripten;
  class_<RenderCore>("RenderCore")
      .constructor<>()
      .function("plan", &RenderCore::plan)
      .function("uniforms", &uniform_view)
      .function("checkUpload", &RenderCore::check_upload)
      .function("recordUpload", &RenderCore::record_upload)
      .function("removeTexture", &RenderCore::remove_texture)
      .function("clearTextures", &RenderCore::clear_textures)
      .function("textureInfo", &RenderCore::texture_info)
      .function("compiledSource", &RenderCore::compiled_source_for)
      .function("entrySource", &RenderCore::entry_source)
      .function("registerTransition", &RenderCore::register_transition)
      .function("markCompiled", &RenderCore::mark_compiled)
      .function("setCustomReady", &RenderCore::set_custom_ready)
      .function("transitionTypes", &RenderCore::transition_types)
      .function("transitionInfo", &RenderCore::transition_info)
      .function("compileErrorText", &RenderCore::compile_error_text);
  function("compositeShader", &composite);
  function("blurShader", &blur);
  function("blitShader", &blit);
  function("commonHeader", &header);
  function("headerLineCount", &fennlow::render::header_line_count);
}
