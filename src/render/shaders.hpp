#pragma once
// WGSL sources the renderer ships: the common header every transition is
// compiled behind, the four built-in transitions, and the fixed passes
// (plain layer composition, blur, blit).
#include <string_view>

namespace fennlow::render {

// The header placed in front of every transition source ("Transition Common
// Header"): vertex stage, bindings, sample_a/sample_b and fs_main, which
// calls the transition's transition_logic.
std::string_view common_header();

// Lines in front of the transition's first line in a compiled transition
// (the header's lines; the header and the source are joined by one break).
int header_line_count();

struct BuiltinTransition {
  std::string_view id;
  std::string_view key;
  std::string_view name;
  std::string_view desc;
  std::string_view source;  // written directly as transition_logic
};
// "0" crossfade, "1" blinds, "2" grid, "3" fade through black.
const BuiltinTransition* builtin_transitions(std::size_t& count);

std::string_view composite_shader();  // plain layers
std::string_view blur_shader();       // one 3x3 blur pass
std::string_view blit_shader();       // final copy to the target

}  // namespace fennlow::render
