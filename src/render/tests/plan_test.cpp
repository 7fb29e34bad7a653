/*
 * Checks plan_scene and RenderCore::plan. The tests cover which layers become draws and which are
 * skipped with a reason, and the byte layout of the uniform buffer (projection slot first, then
 * one kUniformStride slot per draw). They also check that the custom slot is gated on readiness,
 * how blur passes alternate between two intermediates, and the JSON the page receives. The helpers
 * read floats back out of the packed bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "render/core.hpp"
#include "render/plan.hpp"

namespace fennlow::render {
namespace {

using nlohmann::json;

// memcpy reads 16 floats from any byte offset without alignment trouble, assuming the same byte
// order as the writer.
Mat4 floats_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  Mat4 m{};
  std::memcpy(m.data(), bytes.data() + offset, sizeof m);
  return m;
}
float float_at(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  float f = 0;
  std::memcpy(&f, bytes.data() + offset, sizeof f);
  return f;
}

// A parse failure fails the test with its reason, but an empty scene is still returned so the test
// can go on.
SceneDescriptor scene_of(const std::string& json_text) {
  SceneParse p = parse_scene(json_text);
  EXPECT_TRUE(p.scene) << p.error;
  return p.scene.value_or(SceneDescriptor{});
}

// Six layers, one per case. Layer 0 is a plain bg at 0.75 opacity, layer 1 uses an unknown
// transition id, and layer 2's second picture was never uploaded. Layer 3 is a plain layer of that
// missing texture. Layer 4 is a fade with its own inv_matrix_b and opacity_a. Layer 5 has a
// progress and a second picture but no transition_id.
constexpr const char* kMixedScene = R"({"current_time": 7.5, "layers":[
  {"uuid":"bg","matrix":[640,0,0,0, 0,360,0,0, 0,0,1,0, 0,0,0,1],"opacity":0.75},
  {"uuid":"bg","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"transition_id":"nope","transition_progress":0.5,"secondary_uuid":"fg"},
  {"uuid":"bg","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"transition_id":"0","transition_progress":0.5,"secondary_uuid":"gone"},
  {"uuid":"gone","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]},
  {"uuid":"bg","matrix":[320,0,0,0, 0,180,0,0, 0,0,1,0, 10,20,0,1],"transition_id":"3","transition_progress":0.25,
   "secondary_uuid":"fg","inv_matrix_b":[2,0,0,0, 0,2,0,0, 0,0,1,0, -0.5,-0.5,0,1],"opacity_a":0.5},
  {"uuid":"fg","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"transition_progress":0.5,"secondary_uuid":"bg"}]})";

// Expects layers 0, 4 and 5 to be drawn and 1, 2 and 3 to be skipped, in scene order. A fresh
// registry marks the built-in fade as still needing its pipeline.
TEST(PlanScene, SkipsLayersThatCannotBeDrawnAndDrawsTheRest) {
  TransitionRegistry registry;
  TextureBook textures;
  textures.record_upload("bg", 4, 4, 0);
  textures.record_upload("fg", 4, 4, 0);
  textures.record_upload("idle", 4, 4, 1);
  FramePlan plan;
  plan_scene(scene_of(kMixedScene), 640, 360, registry, textures, plan);

  ASSERT_EQ(plan.draws.size(), 3u);
  EXPECT_EQ(plan.draws[0].layer, 0u);
  EXPECT_EQ(plan.draws[0].pipeline, "composite");
  EXPECT_EQ(plan.draws[1].layer, 4u);
  EXPECT_EQ(plan.draws[1].kind, DrawKind::Transition);
  EXPECT_EQ(plan.draws[1].pipeline, "3");
  EXPECT_TRUE(plan.draws[1].needs_compile);
  EXPECT_EQ(plan.draws[1].texture_a, "bg");
  EXPECT_EQ(plan.draws[1].texture_b, "fg");
  // Without transition_id it is a plain layer of its uuid.
  EXPECT_EQ(plan.draws[2].layer, 5u);
  EXPECT_EQ(plan.draws[2].pipeline, "composite");
  EXPECT_EQ(plan.draws[2].texture_a, "fg");

  ASSERT_EQ(plan.skipped.size(), 3u);
  EXPECT_EQ(plan.skipped[0].layer, 1u);
  EXPECT_EQ(plan.skipped[0].reason, "未注册的转场 ID: nope");
  EXPECT_EQ(plan.skipped[1].reason, "纹理未上传: gone");
  EXPECT_EQ(plan.skipped[2].layer, 3u);

  // Drawn layers record the frame's time on their textures; others keep theirs.
  EXPECT_DOUBLE_EQ(textures.find("bg")->last_use, 7.5);
  EXPECT_DOUBLE_EQ(textures.find("fg")->last_use, 7.5);
  // idle was uploaded at time 1 and is not drawn at 7.5, so its time stays 1.
  EXPECT_DOUBLE_EQ(textures.find("idle")->last_use, 1.0);

  // After its pipeline is built the built-in no longer asks for it.
  registry.mark_compiled("3");
  plan_scene(scene_of(kMixedScene), 640, 360, registry, textures, plan);
  EXPECT_FALSE(plan.draws[1].needs_compile);
}

TEST(PlanScene, PacksTheProjectionLayerAndTransitionUniforms) {
  TransitionRegistry registry;
  TextureBook textures;
  textures.record_upload("bg", 4, 4, 0);
  textures.record_upload("fg", 4, 4, 0);
  FramePlan plan;
  plan_scene(scene_of(kMixedScene), 640, 360, registry, textures, plan);
  const auto& u = plan.uniforms;
  // Four slots of kUniformStride bytes: the projection, then one for each of the three draws.
  EXPECT_EQ(u.size(), 4u * kUniformStride);  // projection + three draws
  // Three 64-byte matrices give 192 bytes, and four 4-byte floats add 16, for 208.
  EXPECT_EQ(kTransitionUniformSize, 208u);
  EXPECT_LE(kTransitionUniformSize, kUniformStride);

  // Projection: maps (0,0) to (-1,1) and (640,360) to (1,-1).
  const Mat4 proj = floats_at(u, 0);
  // Column-major, so x' = 2x/640 − 1 and y' = −2y/360 + 1; y is flipped, so pixel rows grow
  // downward.
  EXPECT_EQ(proj, (Mat4{2.0f / 640, 0, 0, 0, 0, -2.0f / 360, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1}));
  EXPECT_FLOAT_EQ(proj[0] * 640 + proj[12], 1.0f);
  EXPECT_FLOAT_EQ(proj[5] * 360 + proj[13], -1.0f);

  // Plain layer: model matrix, then opacity.
  ASSERT_EQ(plan.draws[0].uniform_offset, kUniformStride);
  EXPECT_FLOAT_EQ(floats_at(u, kUniformStride)[0], 640.0f);
  // The opacity follows the 16 floats (64 bytes) of the model matrix.
  EXPECT_FLOAT_EQ(float_at(u, kUniformStride + 64), 0.75f);

  // Transition: model_union, inv_matrix_a (identity when absent),
  // inv_matrix_b, progress, the two pictures' opacities (1 when absent), a
  // zero pad = 208 bytes.
  const std::size_t t = plan.draws[1].uniform_offset;
  ASSERT_EQ(t, 2 * kUniformStride);
  EXPECT_EQ(floats_at(u, t), (Mat4{320, 0, 0, 0, 0, 180, 0, 0, 0, 0, 1, 0, 10, 20, 0, 1}));
  // The scene gives no inv_matrix_a, so identity is packed.
  EXPECT_EQ(floats_at(u, t + 64), (Mat4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(floats_at(u, t + 128), (Mat4{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1, 0, -0.5f, -0.5f, 0, 1}));
  EXPECT_FLOAT_EQ(float_at(u, t + 192), 0.25f);
  EXPECT_FLOAT_EQ(float_at(u, t + 196), 0.5f);
  // opacity_b is absent from the layer and defaults to 1.
  EXPECT_FLOAT_EQ(float_at(u, t + 200), 1.0f);
  // The bytes after the 208 used ones, up to the slot end, are checked to be zero.
  for (std::size_t pad = 204; pad < kUniformStride; pad += 4) EXPECT_EQ(float_at(u, t + pad), 0.0f);
}

// "99" is the custom slot. It counts as unregistered until set_custom_ready, and then it draws
// with the "custom" pipeline and asks for no compile.
TEST(PlanScene, CustomSlotIsUsedOnlyOnceCompiled) {
  TransitionRegistry registry;
  TextureBook textures;
  textures.record_upload("a", 1, 1, 0);
  textures.record_upload("b", 1, 1, 0);
  const SceneDescriptor scene = scene_of(R"({"layers":[{"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],
      "transition_id":"99","transition_progress":0.5,"secondary_uuid":"b"}]})");
  FramePlan plan;
  plan_scene(scene, 8, 8, registry, textures, plan);
  ASSERT_EQ(plan.skipped.size(), 1u);
  EXPECT_EQ(plan.skipped[0].reason, "未注册的转场 ID: 99");

  registry.set_custom_ready();
  plan_scene(scene, 8, 8, registry, textures, plan);
  ASSERT_EQ(plan.draws.size(), 1u);
  EXPECT_EQ(plan.draws[0].pipeline, "custom");
  EXPECT_FALSE(plan.draws[0].needs_compile);
}

// Each blur filter adds one pass, which reads the intermediate the previous pass wrote, and output
// names the one holding the result. Sharpen adds nothing, but a blur of intensity 0 still adds a
// pass. Both step values fit intensity × 5 / 640 horizontally and intensity × 5 / 360 vertically
// at a 1280×720 target.
TEST(PlanScene, BlurFiltersAlternateTheIntermediatesAndOtherFiltersAreIgnored) {
  TransitionRegistry registry;
  TextureBook textures;
  struct Case {
    const char* filters;
    std::vector<std::pair<int, int>> steps;
    int output;
    float first_step_x;
  } cases[] = {
      {"[]", {}, 0, 0},
      {R"([{"filter_type":"blur","intensity":0.2}])", {{0, 1}}, 1, 1.0f / 640},
      {R"([{"filter_type":"blur","intensity":1},{"filter_type":"sharpen","intensity":1},
           {"filter_type":"blur","intensity":0}])",
       {{0, 1}, {1, 0}}, 0, 5.0f / 640},
  };
  for (const Case& c : cases) {
    FramePlan plan;
    plan_scene(scene_of(std::string(R"({"layers":[],"filters":)") + c.filters + "}"), 1280, 720, registry,
               textures, plan);
    ASSERT_EQ(plan.blurs.size(), c.steps.size()) << c.filters;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(plan.blurs[i].source, c.steps[i].first);
      EXPECT_EQ(plan.blurs[i].target, c.steps[i].second);
    }
    EXPECT_EQ(plan.output, c.output);
    if (!c.steps.empty()) {
      // The step does not depend on the target size.
      EXPECT_FLOAT_EQ(plan.blurs[0].step_x, c.first_step_x);
      EXPECT_FLOAT_EQ(plan.blurs[0].step_y, c.first_step_x * 640 / 360);
      EXPECT_FLOAT_EQ(float_at(plan.uniforms, plan.blurs[0].uniform_offset), c.first_step_x);
    }
  }
}

// plan returns the frame plan as JSON text. Its one drawn layer has its uniform right after the
// projection slot, and the single blur writes intermediate 1, which becomes the output.
TEST(RenderCore, PlanAnswersJsonForThePageOrAnError) {
  RenderCore core;
  core.record_upload("a", 2, 2, 0);
  const json plan = json::parse(core.plan(R"({"layers":[{"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]},
      {"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1],"transition_id":"x","transition_progress":1,"secondary_uuid":"a"}],
      "filters":[{"filter_type":"blur","intensity":0.5}]})", 640, 360));
  EXPECT_EQ(plan["draws"].size(), 1u);
  EXPECT_EQ(plan["draws"][0]["pipeline"], "composite");
  EXPECT_EQ(plan["draws"][0]["uniform"], kUniformStride);
  EXPECT_EQ(plan["skipped"][0]["reason"], "未注册的转场 ID: x");
  EXPECT_EQ(plan["blurs"][0]["target"], 1);
  EXPECT_EQ(plan["output"], 1);
  EXPECT_EQ(plan["uniform_bytes"], core.uniform_size());

  // Ids are arbitrary texts and survive the plan's JSON.
  const std::string odd = "q\"uote\\back\nline\x01 图";
  core.record_upload(odd, 1, 1, 0);
  const json odd_plan = json::parse(core.plan(json{{"layers", {{{"uuid", odd}, {"matrix", json::array({1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1})}}}}}.dump(), 8, 8));
  EXPECT_EQ(odd_plan["draws"][0]["a"], odd);

  // A parse failure returns only an error object, and uniform_size drops to 0.
  const json bad = json::parse(core.plan("{", 640, 360));
  EXPECT_EQ(bad["error"].get<std::string>().rfind("JSON 解析失败: ", 0), 0u);
  EXPECT_EQ(core.uniform_size(), 0u);
  // A zero width is rejected with the size in the message.
  EXPECT_EQ(json::parse(core.plan(R"({"layers":[]})", 0, 360))["error"], "目标尺寸无效: 0x360");
}

}  // namespace
}  // namespace fennlow::render
