/*
 * Exercises the background-removal commands end to end through a Fixture, which supplies a model
 * folder, a holder and a temp folder. The tests cover result file naming and replacement, refusal
 * of path-escaping names before any model load, argument and attachment parsing errors, buffer
 * length checks, model path resolution, byte-for-byte saving and clearing the temp folder.
 */
#include <gtest/gtest.h>

#include "media_backends/rmbg/commands.hpp"
#include "media_backends/rmbg/decode.hpp"
#include "test_support.hpp"
#include "lib/commands/command.hpp"

using namespace rmbg_test;
using namespace fennlow;

namespace {

Bytes flat_rgba(std::uint32_t w, std::uint32_t h, std::uint8_t r) {
  Bytes out;
  // The first channel varies by argument, so two calls can produce different images while the rest
  // of each pixel stays fixed.
  for (std::size_t i = 0; i < std::size_t(w) * h; ++i) out.insert(out.end(), {r, 40, 90, 255});
  return out;
}

// Runs birefnet_run_inference with the arguments in row order (absent ones
// left empty), its console output swallowed.
CommandResult run_inference(Fixture& fx, Json input, std::optional<std::string> filename = {},
                            std::optional<double> quality = {}, Attachments attachments = {}) {
  auto ctx = fx.context("birefnet_run_inference");
  ctx.args.push("input", std::move(input));
  // Absent optional arguments are still pushed as empty values, so every argument stays in its
  // position.
  ctx.args.push("filename", filename ? Args::Value(*filename) : Args::Value());
  ctx.args.push("quality", quality ? Args::Value(*quality) : Args::Value());
  ctx.attachments = std::move(attachments);
  // Captures the command's console output and throws it away, keeping the test log quiet.
  testing::internal::CaptureStdout();
  auto r = rmbg::birefnet_run_inference(ctx);
  testing::internal::GetCapturedStdout();
  return r;
}

CommandResult run_save(Fixture& fx, const std::string& source, const std::string& destination) {
  auto ctx = fx.context("save_image_as_png");
  ctx.args.push("source", source);
  ctx.args.push("destination", destination);
  return rmbg::save_image_as_png(ctx);
}

}  // namespace

TEST(RunInference, WritesTheResultPngUnderItsName) {
  Fixture fx;
  struct Case {
    std::optional<std::string> filename;
    const char* file;
  };
  // No filename gives result_preview.png, while an empty name still gets the extension and becomes
  // ".png".
  const Case cases[] = {{std::nullopt, "result_preview.png"}, {"cat", "cat.png"}, {"", ".png"}};
  for (const auto& c : cases) {
    auto r = run_inference(fx, image_input(flat_rgba(6, 4, 10), 6, 4), c.filename);
    ASSERT_FALSE(r.is_error()) << r.error_text();
    const fs::path want = fx.temp_dir() / c.file;
    EXPECT_EQ(r.json(), want.string());
    auto png = rmbg::decode_image(read_file(want));
    ASSERT_TRUE(png.ok()) << c.file << ": " << png.error();
    EXPECT_EQ(png->width, 6u);
    EXPECT_EQ(png->height, 4u);
  }

  // The same name again replaces the earlier file.
  const Bytes first = read_file(fx.temp_dir() / "cat.png");
  // A different size and colour make the replaced file differ both in its header and in its bytes.
  ASSERT_FALSE(run_inference(fx, image_input(flat_rgba(9, 9, 250), 9, 9), "cat").is_error());
  auto png = rmbg::decode_image(read_file(fx.temp_dir() / "cat.png"));
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(png->width, 9u);
  EXPECT_NE(read_file(fx.temp_dir() / "cat.png"), first);
}

TEST(RunInference, FileNamesThatWouldLeaveTheFolderAreRefused) {
  Fixture fx;
  // Covers parent references, separators of both kinds, an absolute path and the dot names. Each
  // is refused with the name echoed in the error.
  for (const char* name : {"../escape", "a/b", "/tmp/abs", "..", ".", "a\\b"}) {
    auto r = run_inference(fx, image_input(flat_rgba(2, 2, 1), 2, 2), std::string(name));
    ASSERT_TRUE(r.is_error()) << name;
    EXPECT_EQ(r.error_text(), std::string("无效的文件名: ") + name);
  }
  EXPECT_FALSE(fs::exists(fx.temp_dir().parent_path() / "escape.png"));
  // The name is validated before the holder loads the model.
  EXPECT_FALSE(fx.holder->loaded()) << "a refused name costs no model load";
}

TEST(RunInference, ArgumentShapesAndBlobBytes) {
  Fixture fx;
  // The pixels may travel as a binary attachment.
  Attachments att;
  att.blobs.push_back(flat_rgba(3, 2, 5));
  // {"$blob": 0} refers to attachments.blobs[0] instead of inline bytes.
  Json blob_input = {{"type", "image"},
                     {"data", {{"bytes", {{"$blob", 0}}}, {"width", 3}, {"height", 2}}}};
  auto ok = run_inference(fx, blob_input, "blob", 1.0, std::move(att));
  ASSERT_FALSE(ok.is_error()) << ok.error_text();

  struct Case {
    const char* what;
    Json input;
    std::optional<double> quality;
    const char* error_prefix;
  };
  const Case cases[] = {
      {"unknown type", {{"type", "video"}, {"data", "x"}}, {},
       "invalid args `input` for command `birefnet_run_inference`: unknown variant `video`"},
      {"no data", {{"type", "path"}}, {}, "invalid args `input` for command `birefnet_run_inference`: missing field `data`"},
      {"no width", {{"type", "image"}, {"data", {{"bytes", Json::array()}, {"height", 1}}}}, {},
       "invalid args `input` for command `birefnet_run_inference`: missing field `width`"},
      {"negative quality", image_input(flat_rgba(2, 2, 1), 2, 2), -1.0,
       "invalid args `quality` for command `birefnet_run_inference`: "},
      {"short buffer", image_input(Bytes(15), 2, 2), {}, "无法创建源图像视图: "},
  };
  for (const auto& c : cases) {
    auto r = run_inference(fx, c.input, {}, c.quality);
    ASSERT_TRUE(r.is_error()) << c.what;
    // rfind at position 0 only matches at the start, so this is a starts-with check.
    EXPECT_EQ(r.error_text().rfind(c.error_prefix, 0), 0u) << c.what << ": " << r.error_text();
  }
}

TEST(RunInference, LongerBufferThanTheImageIsRefusedAtWriting) {
  Fixture fx;
  // Nineteen bytes is more than 2*2*4 = 16, so the buffer passes the earlier checks and is refused
  // by the PNG writer's exact-length rule, whose message is matched in full.
  auto r = run_inference(fx, image_input(Bytes(2 * 2 * 4 + 3, 200), 2, 2));
  ASSERT_TRUE(r.is_error());
  EXPECT_EQ(r.error_text(), "Invalid buffer length: expected 16 got 19 for 2x2 image");
}

TEST(InitModel, ResolvesAndRemembersThePath) {
  Fixture none(nullptr);
  auto ctx = none.context("birefnet_init_model");
  auto r = rmbg::birefnet_init_model(ctx);
  ASSERT_TRUE(r.is_error());
  // With neither model file present, the error names the container path, the second candidate of
  // the location rule.
  EXPECT_EQ(r.error_text(), "模型文件不存在: " + (none.dir.path / "resources/models/61046f.bin").string());

  Fixture fx;
  auto ctx2 = fx.context("birefnet_init_model");
  auto ok = rmbg::birefnet_init_model(ctx2);
  ASSERT_FALSE(ok.is_error()) << ok.error_text();
  EXPECT_TRUE(ok.json().is_null());
  EXPECT_FALSE(fx.holder->loaded()) << "init does not load the model";
  // The plain .onnx file wins when it exists, and init leaves that path remembered.
  EXPECT_EQ(*fx.state->model_path(), fx.dir.path / "resources/models/BEN2_dynamic_NF4.onnx");
}

TEST(SaveImageAsPng, CopiesByteForByte) {
  Fixture fx;
  const fs::path src = fx.dir.path / "result.png";
  // These source bytes are not a decodable PNG, which shows the save copies without decoding.
  write_file(src, {0x89, 'P', 'N', 'G', 1, 2, 3});
  write_file(fx.dir.path / "blocker", {1});

  auto save = [&](const fs::path& from, const fs::path& to) {
    return run_save(fx, from.string(), to.string());
  };
  const fs::path nested = fx.dir.path / "new/deeper/out.png";
  // The missing parent folders new/deeper are created.
  auto ok = save(src, nested);
  ASSERT_FALSE(ok.is_error()) << ok.error_text();
  EXPECT_EQ(read_file(nested), read_file(src));

  auto missing = save(fx.dir.path / "gone.png", nested);
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error_text(), "源文件不存在: " + (fx.dir.path / "gone.png").string());

  // A parent that is a regular file makes the save fail, and only a non-empty error is required.
  auto blocked = save(src, fx.dir.path / "blocker/out.png");  // parent is a file
  ASSERT_TRUE(blocked.is_error());
  EXPECT_FALSE(blocked.error_text().empty());

  auto onto_dir = save(src, fx.dir.path / "new");  // destination is a folder
  ASSERT_TRUE(onto_dir.is_error());
  EXPECT_EQ(onto_dir.error_text().rfind("保存失败: ", 0), 0u) << onto_dir.error_text();
}

TEST(ClearTempDir, EmptiesTheFolderAndToleratesItsAbsence) {
  Fixture fx;
  auto clear = [&] {
    auto ctx = fx.context("clear_rmbg_temp_dir");
    return rmbg::clear_rmbg_temp_dir(ctx);
  };
  // Clearing a folder that does not exist succeeds and does not create it.
  auto r = clear();
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_FALSE(fs::exists(fx.temp_dir()));

  write_file(fx.temp_dir() / "a.png", {1});
  write_file(fx.temp_dir() / "sub/deep/b.png", {2});
  const fs::path outside = fx.dir.path / "keep/c.png";
  write_file(outside, {3});
  // A symlink inside the temp folder points to a folder outside it. Clearing must delete the link
  // without deleting the outside file.
  fs::create_directory_symlink(outside.parent_path(), fx.temp_dir() / "link");
  r = clear();
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_TRUE(fs::exists(fx.temp_dir()));
  EXPECT_TRUE(fs::is_empty(fx.temp_dir()));
  EXPECT_TRUE(fs::exists(outside)) << "a link is removed, not followed";
}
