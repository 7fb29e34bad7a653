/*
 * Tests for the shader-source helpers. prepare_source must turn a fragment entry into
 * transition_logic without changing the line count. compiled_source must prefix the common header,
 * which must declare the packed uniform fields in a fixed order and the functions transitions
 * call. format_compile_errors must map compiler line numbers back to the user's lines through
 * header_line_count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "render/shaders.hpp"
#include "render/source.hpp"

namespace fennlow::render {
namespace {

// The transition editor's template: a stand-alone fragment entry.
constexpr const char* kTemplate =
    "@fragment\n"
    "fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> {\n"
    "    if (in.local_uv.x < transition.progress) { return sample_b(in.local_uv); }\n"
    "    return sample_a(in.local_uv);\n"
    "}\n";

// The rewrite deletes text rather than lines. Removing "@location(0)" from "-> @location(0) vec4"
// leaves two spaces, which the expected signature shows. In the second example, the three removed
// attributes leave three leading spaces.
TEST(PrepareSource, TurnsAFragmentEntryIntoTheTransitionFunctionAndKeepsLines) {
  const std::string prepared = prepare_source(kTemplate);
  EXPECT_EQ(prepared.find("@fragment"), std::string::npos);
  EXPECT_EQ(prepared.find("@location(0)"), std::string::npos);
  EXPECT_EQ(prepared.find("fs_main"), std::string::npos);
  EXPECT_NE(prepared.find("fn transition_logic(in: VertexOutput) ->  vec4<f32> {"), std::string::npos);
  // Equal newline counts keep every user line at the same position, which the line mapping in
  // format_compile_errors depends on.
  EXPECT_EQ(std::count(prepared.begin(), prepared.end(), '\n'),
            std::count(kTemplate, kTemplate + std::char_traits<char>::length(kTemplate), '\n'));
  // Every occurrence goes, other locations stay.
  EXPECT_EQ(prepare_source("@fragment @fragment @location(0) @location(1) fn fs_main fn fs_main"),
            "   @location(1) fn transition_logic fn transition_logic");
  // Sources already written as transition_logic pass unchanged.
  const std::string direct = "fn transition_logic(in: VertexOutput) -> vec4<f32> { return sample_a(in.local_uv); }";
  // A source with no fragment entry, fs_main or location 0 must come back byte for byte.
  EXPECT_EQ(prepare_source(direct), direct);
}

// The expected layout is the header, one newline, then the user source. The newlines before "first
// user line", plus one, give its 1-based line, and that must be header_line_count() + 1.
TEST(CompiledSource, IsHeaderLineBreakSourceAndTheLineCountPointsAtTheUsersFirstLine) {
  const std::string compiled = compiled_source("first user line\nsecond");
  ASSERT_EQ(compiled.rfind(std::string(common_header()) + "\nfirst user line\nsecond", 0), 0u);
  const auto first = compiled.find("first user line");
  const long line_of_first = std::count(compiled.begin(), compiled.begin() + static_cast<long>(first), '\n') + 1;
  EXPECT_EQ(line_of_first, header_line_count() + 1);
}

TEST(CommonHeader, DeclaresTheContractTheTransitionsAndPackedUniformRelyOn) {
  const std::string h(common_header());
  // The uniform's field order must match the packing in plan.cpp.
  const auto model = h.find("model_union: mat4x4<f32>");
  // Positions from find: each field must appear after the one before it, and a missing field
  // (npos) would break the ordering checks below.
  const auto a = h.find("inv_matrix_a: mat4x4<f32>");
  const auto b = h.find("inv_matrix_b: mat4x4<f32>");
  const auto p = h.find("progress: f32");
  ASSERT_NE(model, std::string::npos);
  EXPECT_LT(model, a);
  EXPECT_LT(a, b);
  EXPECT_LT(b, p);
  // Each name is only looked up as text, so these checks confirm it is present, not how it is
  // used.
  for (const char* name : {"fn vs_main", "fn fs_main", "fn sample_a", "fn sample_b", "fn srgb_to_linear",
                           "fn linear_to_srgb", "transition_logic(in)", "@group(1) @binding(3)"}) {
    EXPECT_NE(h.find(name), std::string::npos) << name;
  }
}

TEST(CompileErrors, NameTheLineInTheUsersSource) {
  const long h = header_line_count();
  struct Case {
    std::vector<CompilerMessage> messages;
    std::string want;
  } cases[] = {
      {{{"error", "expected ';'", h + 3}}, "Shader 编译错误\n[用户第3行] expected ';'"},
      {{{"error", "bad", h + 1}, {"warning", "unused", h + 2}, {"error", "worse", h + 7}},
       "Shader 编译错误\n[用户第1行] bad\n[用户第7行] worse"},
      {{{"error", "in the header", 5}}, "Shader 编译错误\n[公共头第5行] in the header"},
      {{{"error", "somewhere", 0}}, "Shader 编译错误\n[行号未知] somewhere"},
      {{}, "Shader 编译错误"},
  };
  // The whole message must match exactly, including the newline between entries.
  for (const Case& c : cases) EXPECT_EQ(format_compile_errors(c.messages), c.want);
}

}  // namespace
}  // namespace fennlow::render
