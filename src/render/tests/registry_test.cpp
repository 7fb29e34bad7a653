/*
 * Checks the transition registry's listing and status text, and how registered entries interact
 * with the built-ins and the custom slot. It also checks that texts which are not UTF-8 still
 * list, and how RenderCore exposes an entry's compiled text and formats compiler messages.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "render/core.hpp"
#include "render/registry.hpp"

namespace fennlow::render {
namespace {

using nlohmann::json;

// Keys the listing by id, so the comparisons do not depend on its order.
json types_by_id(const TransitionRegistry& r) {
  json by_id = json::object();
  for (const json& t : json::parse(r.types_json())) by_id[t["id"].get<std::string>()] = t;
  return by_id;
}

TEST(TransitionRegistry, FreshRegistryListsTheFourBuiltIns) {
  TransitionRegistry r;
  const json types = types_by_id(r);
  ASSERT_EQ(types.size(), 4u);
  const json want = json::parse(R"({
    "0": {"id": "0", "key": "T000-crossfade", "name": "交叉溶解", "desc": "经典混合过渡", "is_private": false},
    "1": {"id": "1", "key": "T001-blinds", "name": "百叶窗", "desc": "条状推扫", "is_private": false},
    "2": {"id": "2", "key": "T002-grid", "name": "渐显网格", "desc": "伪随机网格出现", "is_private": false},
    "3": {"id": "3", "key": "T003-fade", "name": "纯黑转场", "desc": "影视过黑场", "is_private": false}})");
  EXPECT_EQ(types, want);
  // Before any pipeline is marked built, every built-in shows as pending.
  EXPECT_EQ(r.info_text(),
            "WGPU Transition Manager 状态汇总\n"
            "  [0] T000-crossfade - ⏳ 待编译\n"
            "  [1] T001-blinds - ⏳ 待编译\n"
            "  [2] T002-grid - ⏳ 待编译\n"
            "  [3] T003-fade - ⏳ 待编译");
}

// Registering "wipe" adds an entry, and registering "1" replaces the built-in with a private
// entry. That gives five listed, because the ready custom slot "99" is not listed. Both were
// registered with a final true, and wipe shows as compiled without mark_compiled.
TEST(TransitionRegistry, RegisteredEntriesArePrivateReplaceBuiltInsAndTheCustomSlotIsNotListed) {
  TransitionRegistry r;
  r.register_transition("wipe", "U001-wipe", "擦除", "从左到右", "@fragment fn fs_main(in: VertexOutput) -> @location(0) vec4<f32> { return sample_a(in.local_uv); }", true);
  r.register_transition("1", "U002", "新百叶窗", "替换", "fn transition_logic(in: VertexOutput) -> vec4<f32> { return sample_b(in.local_uv); }", true);
  r.set_custom_ready();
  r.mark_compiled("0");

  const json types = types_by_id(r);
  ASSERT_EQ(types.size(), 5u);
  EXPECT_FALSE(types.contains("99"));
  EXPECT_EQ(types["wipe"]["is_private"], true);
  EXPECT_EQ(types["wipe"]["key"], "U001-wipe");
  EXPECT_EQ(types["1"]["is_private"], true);
  EXPECT_EQ(types["1"]["name"], "新百叶窗");
  EXPECT_EQ(types["0"]["is_private"], false);

  // The stored source is prepared; the status follows the pipelines built.
  EXPECT_NE(r.find("wipe")->source.find("fn transition_logic"), std::string::npos);
  const std::string info = r.info_text();
  EXPECT_NE(info.find("[0] T000-crossfade - ✅ 已编译"), std::string::npos);
  EXPECT_NE(info.find("[2] T002-grid - ⏳ 待编译"), std::string::npos);
  EXPECT_NE(info.find("[wipe] U001-wipe - ✅ 已编译"), std::string::npos);
}

TEST(TransitionRegistry, TextsThatAreNotUtf8DoNotBreakTheList) {
  TransitionRegistry r;
  // The key holds byte 0xff, yet types_json must still parse and list all five entries.
  r.register_transition("x", "bad\xff", "n", "d", "", true);
  EXPECT_EQ(json::parse(r.types_json()).size(), 5u);
}

TEST(RenderCore, EntrySourceIsTheCompiledTextOfTheRegistryEntry) {
  RenderCore core;
  // An unknown id gives an empty text. A built-in gives the common header followed by its source.
  EXPECT_EQ(core.entry_source("nope"), "");
  const std::string fade = core.entry_source("3");
  EXPECT_EQ(fade.rfind("// Transition Common Header", 0), 0u);
  EXPECT_NE(fade.find("mix(black, sample_b(in.local_uv), (p - 0.5) * 2.0)"), std::string::npos);
  // A lineNum of 0 is reported as having no known line. Input that is not valid JSON yields only
  // the title line.
  EXPECT_EQ(core.compile_error_text(R"([{"type":"error","message":"m","lineNum":0}])"),
            "Shader 编译错误\n[行号未知] m");
  EXPECT_EQ(core.compile_error_text("not json"), "Shader 编译错误");
}

}  // namespace
}  // namespace fennlow::render
