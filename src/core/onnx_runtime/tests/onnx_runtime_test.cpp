/*
 * Tests OrtRuntime's loading of the runtime library from a resource folder supplied by a callback.
 * A missing library, an unresolvable folder and a file that is not a library each fail with a
 * fixed message, and a working folder initialises once. TempDir gives each test its own directory
 * under the system temp folder and removes it on destruction. dir_of wraps a fixed path as the
 * folder callback.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "core/model_crypto/container.hpp"
#include "core/onnx_runtime/ort_runtime.hpp"

namespace fs = std::filesystem;
using namespace fennlow;
using namespace fennlow::onnx;

namespace {

// Names combine the process id with a process-wide counter, so TempDirs in one test run get
// distinct folders.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("fennlow-ort-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  static int& counter() {
    static int n = 0;
    return n;
  }
};

ResourceDirFn dir_of(fs::path p) {
  return [p] { return Result<fs::path>(p); };
}

void write_file(const fs::path& p, const model_crypto::Bytes& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

TEST(OrtRuntime, MissingLibraryFailsTheSameWayOnEveryCall) {
  TempDir dir;
  OrtRuntime rt(dir_of(dir.path));
  const std::string expected =
      "找不到 DLL 文件: " + (dir.path / "resources/onnxruntime" / kRuntimeLibraryName).string();
  auto first = rt.ensure();
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error(), expected);

  // Putting the library in place afterwards changes nothing: a failure is kept.
  fs::create_directories(dir.path / "resources/onnxruntime");
  // Links the real staged library into place, so a second call that retried would now succeed;
  // ensure must return the first error instead.
  fs::create_symlink(fs::path(FENNLOW_STAGE_DIR) / "resources/onnxruntime" / kRuntimeLibraryName,
                     dir.path / "resources/onnxruntime" / kRuntimeLibraryName);
  auto second = rt.ensure();
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), expected);
}

TEST(OrtRuntime, UnresolvableResourceFolderAndUnloadableLibrary) {
  OrtRuntime unresolved([] { return Result<fs::path>(Error{"no executable"}); });
  EXPECT_EQ(unresolved.ensure().error(), "无法解析 DLL 路径: no executable");

  TempDir dir;  // a file that is not a library
  write_file(dir.path / "resources/onnxruntime" / kRuntimeLibraryName, {'n', 'o', 'p', 'e'});
  OrtRuntime broken(dir_of(dir.path));
  auto r = broken.ensure();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("ORT 初始化失败: ", 0), 0u) << r.error();
}

TEST(OrtRuntime, InitialisesOnceFromTheResourceFolder) {
  OrtRuntime rt(dir_of(FENNLOW_STAGE_DIR));
  testing::internal::CaptureStdout();
  auto a = rt.ensure();
  auto b = rt.ensure();
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(a.ok()) << a.error();
  // Both calls return equal values, and the capture holds a single initialisation report, so the
  // second call did no work.
  EXPECT_EQ(*a, *b);
  EXPECT_NE(rt.env(), nullptr);
  EXPECT_EQ(out,
            "🚀 [ONNX] 正在初始化 ORT 环境 (路径: " FENNLOW_STAGE_DIR
            "/resources/onnxruntime/libonnxruntime.so)\n"
            "✅ [ONNX] ORT 环境初始化成功。\n");
}
