/*
 * Tests for parse_scene and TextureBook. The first test parses a scene that sets every layer,
 * filter and time field and checks each value and default. The second runs malformed inputs
 * through the parser and expects no scene plus an error that starts with the given text. The third
 * checks the rejections of TextureBook::check_upload, then the record_upload and remove
 * bookkeeping on one book.
 */
#include <gtest/gtest.h>

#include <string>

#include "render/scene.hpp"
#include "render/textures.hpp"

namespace fennlow::render {
namespace {

// A 4x4 identity written as a 16-number JSON array. It is spliced into layers wherever a valid
// matrix is needed, so a case fails only on the field it means to break.
constexpr const char* kIdentity = "[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]";

// Builds a one-layer scene with uuid "a" and the identity matrix. `fields` is appended after the
// matrix inside the layer object, so it must begin with a comma, as in `,"opacity":"1"`.
std::string layer_with(const std::string& fields) {
  return std::string(R"({"layers":[{"uuid":"a","matrix":)") + kIdentity + fields + "}]}";
}

// Layer 1 sets every optional field and adds shader_src, which the parser must tolerate. Layer 2
// passes explicit nulls. The last parse checks that a scene with only an empty layers array is
// accepted and has no filters.
TEST(ParseScene, ReadsEveryField) {
  const std::string json = std::string(R"({"layers":[
      {"uuid":"a","matrix":)") + kIdentity + R"(,"opacity":0.5},
      {"uuid":"a","matrix":)" + kIdentity + R"(,"opacity":1,"transition_id":"2","transition_progress":0.25,
       "secondary_uuid":"b","inv_matrix_a":)" + kIdentity + R"(,"inv_matrix_b":[2,0,0,0,0,2,0,0,0,0,1,0,-0.5,-0.5,0,1],
       "opacity_a":0.25,"shader_src":"ignored"},
      {"uuid":"c","matrix":)" + kIdentity + R"(,"transition_id":null,"secondary_uuid":null}],
    "filters":[{"filter_type":"blur","intensity":0.3},{"filter_type":"sepia","intensity":1}],
    "current_time":12.5})";
  const SceneParse p = parse_scene(json);
  // ASSERT rather than EXPECT, so the dereference below never runs on a failed parse; the parser's
  // error text is printed when it fails.
  ASSERT_TRUE(p.scene) << p.error;
  const SceneDescriptor& s = *p.scene;
  ASSERT_EQ(s.layers.size(), 3u);
  EXPECT_FLOAT_EQ(s.layers[0].opacity, 0.5f);
  EXPECT_FALSE(s.layers[0].transition_id);
  EXPECT_EQ(*s.layers[1].transition_id, "2");
  EXPECT_FLOAT_EQ(*s.layers[1].transition_progress, 0.25f);
  EXPECT_EQ(*s.layers[1].secondary_uuid, "b");
  // Index 12 is the thirteenth number of inv_matrix_b in the literal above, which is -0.5.
  EXPECT_FLOAT_EQ((*s.layers[1].inv_matrix_b)[12], -0.5f);
  EXPECT_FLOAT_EQ(s.layers[1].opacity_a, 0.25f);
  EXPECT_FLOAT_EQ(s.layers[1].opacity_b, 1.0f);  // default
  EXPECT_FALSE(s.layers[2].transition_id);  // null is absent
  EXPECT_FLOAT_EQ(s.layers[2].opacity, 1.0f);  // default
  ASSERT_EQ(s.filters.size(), 2u);
  EXPECT_EQ(s.filters[1].filter_type, "sepia");
  EXPECT_DOUBLE_EQ(s.current_time, 12.5);

  // filters and current_time are both absent here, so they must be optional.
  const SceneParse minimal = parse_scene(R"({"layers":[]})");
  ASSERT_TRUE(minimal.scene);
  EXPECT_TRUE(minimal.scene->filters.empty());
}

// A value of 1e999 fails inside the JSON library as a number overflow before parse_scene sees it.
// A value of 1e300 is a finite double, and parse_scene itself rejects it with the field path
// matrix[0]. Trailing text after the object is also a library parse error.
TEST(ParseScene, RejectsBadInputWithAReasonNamingTheField) {
  struct Case {
    std::string json;
    std::string want;  // expected error text (prefix match)
  } cases[] = {
      {"{\"layers\": [", "JSON 解析失败: [json.exception.parse_error.101]"},
      {"", "JSON 解析失败: [json.exception.parse_error.101]"},
      {"[]", "JSON 解析失败: scene: 需要对象"},
      {"{}", "JSON 解析失败: layers: 缺少字段"},
      {R"({"layers":{}})", "JSON 解析失败: layers: 需要数组"},
      {R"({"layers":[{"opacity":1}]})", "JSON 解析失败: layers[0].uuid: 缺少字段"},
      {R"({"layers":[{"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]},5]})", "JSON 解析失败: layers[1]: 需要对象"},
      {R"({"layers":[],"x":{"y":[1,{"z":2}]},"current_time":1} trailing)", "JSON 解析失败: [json.exception.parse_error.101]"},
      {R"({"layers":[{"uuid":7,"matrix":[1]}]})", "JSON 解析失败: layers[0].uuid: 需要字符串"},
      {R"({"layers":[{"uuid":"a"}]})", "JSON 解析失败: layers[0].matrix: 缺少字段"},
      {R"({"layers":[{"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0]}]})",
       "JSON 解析失败: layers[0].matrix: 需要 16 个数字的数组，实际 15 个"},
      {R"({"layers":[{"uuid":"a","matrix":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,"0",1]}]})",
       "JSON 解析失败: layers[0].matrix[14]: 需要数字"},
      {R"({"layers":[{"uuid":"a","matrix":[1e999,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}]})",
       "JSON 解析失败: [json.exception.out_of_range.406] number overflow"},
      {R"({"layers":[{"uuid":"a","matrix":[1e300,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]}]})",
       "JSON 解析失败: layers[0].matrix[0]: 数值超出范围"},
      {layer_with(R"(,"opacity":"1")"), "JSON 解析失败: layers[0].opacity: 需要数字"},
      {layer_with(R"(,"transition_progress":true)"), "JSON 解析失败: layers[0].transition_progress: 需要数字"},
      {layer_with(R"(,"inv_matrix_a":[1,2])"), "JSON 解析失败: layers[0].inv_matrix_a: 需要 16 个数字的数组"},
      {R"({"layers":[],"filters":[{"filter_type":"blur"}]})", "JSON 解析失败: filters[0].intensity: 缺少字段"},
      {R"({"layers":[],"current_time":"now"})", "JSON 解析失败: current_time: 需要数字"},
  };
  // Every case must leave p.scene empty, whichever layer produced the error.
  for (const Case& c : cases) {
    const SceneParse p = parse_scene(c.json);
    EXPECT_FALSE(p.scene) << c.json;
    // rfind(want, 0) returns 0 only when the error begins with want. Library detail after the
    // prefix, such as byte positions, therefore need not match.
    EXPECT_EQ(p.error.rfind(c.want, 0), 0u) << c.json << "\n  got: " << p.error;
  }
}

// For a 2x3 texture the only accepted length is 2*3*4 = 24, so 23 and 6 are rejected with that
// count. A byte length of -1 skips the length check, and width 1.5 fails the whole-number test.
TEST(TextureBook, UploadChecks) {
  struct Case {
    const char* id;
    double bytes, w, h, time;
    std::string want;
  } cases[] = {
      {"a", 2 * 3 * 4, 2, 3, 0, ""},
      {"a", -1, 2, 3, 0, ""},  // copied from an element: no byte count
      {"", 16, 2, 2, 0, "纹理 ID 不能为空"},
      {"a", 0, 0, 3, 0, "纹理尺寸无效: 0x3"},
      {"a", 12, 1.5, 2, 0, "纹理尺寸无效: "},
      {"a", 24, 2, 3, std::numeric_limits<double>::quiet_NaN(), "current_time 必须是有限数字"},
      {"a", 23, 2, 3, 0, "纹理数据长度不符: 2x3x4 需要 24 字节，实际 23 字节"},
      {"a", 6, 2, 3, 0, "纹理数据长度不符: 2x3x4 需要 24 字节，实际 6 字节"},
  };
  for (const Case& c : cases) {
    // check_upload is static, so the cases need no TextureBook instance.
    const std::string got = TextureBook::check_upload(c.id, c.bytes, c.w, c.h, c.time);
    // An empty want means the upload must pass, which check_upload signals with an empty string.
    if (c.want.empty()) {
      EXPECT_EQ(got, "");
    } else {
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << got;
    }
  }

  // record_upload returns true for a new id or a size change and false for a same-size
  // replacement. Either way it stores the new time, so last_use is 3.0 after the resize.
  TextureBook book;
  EXPECT_TRUE(book.record_upload("a", 2, 3, 1.0));   // new
  EXPECT_FALSE(book.record_upload("a", 2, 3, 2.0));  // same size: pixels replaced
  EXPECT_TRUE(book.record_upload("a", 4, 3, 3.0));   // resized
  EXPECT_EQ(book.find("a")->width, 4);
  EXPECT_DOUBLE_EQ(book.find("a")->last_use, 3.0);
  // remove reports whether the id was present, so the second call finds nothing and returns false.
  EXPECT_TRUE(book.remove("a"));
  EXPECT_FALSE(book.remove("a"));
}

}  // namespace
}  // namespace fennlow::render
