// Finding and loading the background-removal model.
#include <gtest/gtest.h>

#include "core/model_crypto/container.hpp"
#include "media_backends/rmbg/rmbg_model.hpp"
#include "test_support.hpp"

using namespace fennlow;
using namespace fennlow::rmbg;
using namespace rmbg_test;
using fennlow::onnx::OrtRuntime;

TEST(ModelPath, PlainModelFirstThenContainer) {
  TempDir dir;
  const fs::path models = dir.path / "resources/models";
  // With an empty resource folder, the error quotes the full path of 61046f.bin under
  // resources/models.
  EXPECT_EQ(resolve_model_path(dir_of(dir.path)).error(),
            "模型文件不存在: " + (models / "61046f.bin").string());

  // With only the .bin file present, that file is chosen.
  write_file(models / "61046f.bin", {1, 2, 3, 4});
  EXPECT_EQ(*resolve_model_path(dir_of(dir.path)), models / "61046f.bin");

  // Once the plain .onnx file exists as well, it takes precedence over the .bin file.
  write_file(models / "BEN2_dynamic_NF4.onnx", {1});
  EXPECT_EQ(*resolve_model_path(dir_of(dir.path)), models / "BEN2_dynamic_NF4.onnx");

  // A failing resource-folder lookup is passed through, with its message appended after a fixed
  // prefix.
  auto failing = [] { return Result<fs::path>(Error{"boom"}); };
  EXPECT_EQ(resolve_model_path(failing).error(), "无法定位模型文件: boom");
}

TEST(LoadModel, PlainAndContainerFilesAndTheirFailures) {
  TempDir dir;
  const auto plain = read_file(kModels / "sigmoid.onnx");
  ASSERT_FALSE(plain.empty());
  write_file(dir.path / "plain.onnx", plain);
  // boxed.bin holds the same model wrapped by protect_model, so both files should load with the
  // same names and sizes.
  write_file(dir.path / "boxed.bin", model_crypto::protect_model(plain));
  // The four-byte file is treated as a container: the decrypt notice is printed, then loading from
  // memory fails. The three-byte file is treated as a plain file and fails to load.
  write_file(dir.path / "marker_only.bin", {0x66, 0x27, 0x00, 0x00});
  write_file(dir.path / "short.onnx", {0x66, 0x27, 0x00});

  struct Case {
    const char* file;
    const char* error_prefix;  // nullptr: loads
    bool boxed;
  };
  const Case cases[] = {
      {"plain.onnx", nullptr, false},
      {"boxed.bin", nullptr, true},
      {"marker_only.bin", "从内存加载解密模型失败: ", true},
      {"short.onnx", "模型文件加载失败: ", false},
      {"absent.onnx", "模型文件不存在: ", false},
  };
  for (const auto& c : cases) {
    const fs::path path = dir.path / c.file;
    // Stdout is captured to check both the decrypt notice, which must appear only for container
    // files, and the metadata block.
    testing::internal::CaptureStdout();
    // load_rmbg_model calls the path function itself; here it simply returns this case's file.
    auto r = load_rmbg_model(staged_runtime(), [&] { return Result<fs::path>(path); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("🔒 检测到加密模型，正在内存中解密加载...\n") != std::string::npos, c.boxed)
        << c.file;
    if (!c.error_prefix) {
      ASSERT_TRUE(r.ok()) << c.file << ": " << r.error();
      EXPECT_EQ((*r)->input_name, "input");
      EXPECT_EQ((*r)->output_name, "output");
      // Symbolic sizes: 256 for the input, 0 for the output.
      EXPECT_EQ((*r)->input_width, 256u);
      EXPECT_EQ((*r)->input_height, 256u);
      EXPECT_EQ((*r)->output_width, 0u);
      EXPECT_NE(out.find("📥 [RMBG] 正在按需加载 BiRefNet 模型...\n"), std::string::npos) << out;
      // For the sigmoid model, the metadata block reports dynamic dimensions for both input and
      // output.
      EXPECT_NE(out.find("--- [ONNX 模型元数据] ---\n路径: " + path.string() + "\n"
                         "  [输入 0] 名称: input\n"
                         "  [输出 0] 名称: output\n"
                         "  >> 尺寸配置: 输入 动态x动态, 输出 动态x动态\n"
                         "--------------------------\n"),
                std::string::npos)
          << out;
    } else {
      ASSERT_FALSE(r.ok()) << c.file;
      EXPECT_EQ(r.error().rfind(c.error_prefix, 0), 0u) << r.error();
    }
  }
}

TEST(LoadModel, FixedSizesComeFromTheModel) {
  testing::internal::CaptureStdout();
  // fixed.onnx declares concrete dimensions, which the loader copies into the model's size fields:
  // width 48, height 64.
  auto r = load_rmbg_model(staged_runtime(), [] { return Result<fs::path>(kModels / "fixed.onnx"); });
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ((*r)->input_width, 48u);
  EXPECT_EQ((*r)->input_height, 64u);
  EXPECT_EQ((*r)->output_width, 48u);
  EXPECT_EQ((*r)->output_height, 64u);
  EXPECT_NE(out.find("  >> 尺寸配置: 输入 48x64, 输出 48x64\n"), std::string::npos);
}

TEST(LoadModel, RuntimeFailureComesFirst) {
  TempDir dir;
  // An OrtRuntime pointed at an empty folder cannot find its library.
  OrtRuntime missing(dir_of(dir.path));
  bool asked = false;
  auto r = load_rmbg_model(missing, [&] {
    asked = true;
    return Result<fs::path>(kModels / "sigmoid.onnx");
  });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("找不到 DLL 文件: ", 0), 0u);
  // asked stays false because the runtime is checked before the model path function is called, so
  // a runtime failure is reported first.
  EXPECT_FALSE(asked);
}
