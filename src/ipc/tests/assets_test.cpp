// The embedded front end: the table holds every file of the web build byte
// for byte, and only content-hashed names are cached for good.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ipc/assets.hpp"
#include "ipc/cache_policy.hpp"

namespace fennlow::ipc {
namespace {

namespace fs = std::filesystem;

TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsEmbeddedByteForByte) {
  const fs::path dist = FENNLOW_WEB_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const std::string url = "/" + entry.path().lexically_relative(dist).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const Asset* asset = find_asset(url);
    ASSERT_NE(asset, nullptr) << url;
    EXPECT_EQ(asset->path, url);
    ASSERT_EQ(asset->size, bytes.size()) << url;
    EXPECT_EQ(std::memcmp(asset->data, bytes.data(), bytes.size()), 0) << url;
  }
  EXPECT_EQ(asset_count(), files);
  EXPECT_EQ(find_asset("/index.htm"), nullptr);
  EXPECT_EQ(find_asset(""), nullptr);
}

TEST(CachePolicy, OnlyContentHashedNamesAreImmutable) {
  struct Case {
    const char* path;
    bool hashed;
  };
  const Case cases[] = {
      // What the web build writes.
      {"/assets/index-489a446d.js", true},
      {"/assets/index-4e6115dc.css", true},
      {"/assets/ort-wasm-simd-3f9a0c1d.wasm", true},
      {"/assets/Inter-Regular-0a1b2c3d.woff2", true},
      {"/assets/index-489a446d0c1d2e3f.js", true},  // a longer hash
      // Files under their own names: plug-ins, wasm, libraries, the page.
      {"/index.html", false},
      {"/favicon.ico", false},
      {"/assets/ort-wasm-simd-threaded.wasm", false},  // a word, not a hash
      {"/assets/ort-wasm-simd-threaded.jsep.wasm", false},
      {"/assets/NotoSans-SemiBold.woff2", false},
      {"/assets/lib-deadbeef.js", false},   // hex letters only: a word
      {"/assets/lib-20240101.js", false},   // digits only: a date or version
      {"/assets/index-489A446D.js", false}, // not the build's lower-case hex
      {"/assets/index-489a446.js", false},  // too short
      {"/assets/index-489a446d", false},    // no extension
      {"/assets/-489a446d.js", false},      // no name
      {"/assets/index_489a446d.js", false},
      {"/plugins/gif/index-489a446d.js", false},  // outside the build's folder
      {"/assets/plugins/index-489a446d.js", false},
      {"/assets/", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_content_hashed(c.path), c.hashed) << c.path;
    EXPECT_EQ(asset_cache_control(c.path), c.hashed ? "public, max-age=31536000, immutable" : "no-cache")
        << c.path;
  }
}

}  // namespace
}  // namespace fennlow::ipc
