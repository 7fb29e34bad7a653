// The embedded front end: the table holds every file of the web build byte
// for byte with an entity tag and its compressed copies, only content-hashed
// names are cached for good, and a request gets the copy it accepts or 304.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/asset_reply.hpp"
#include "ipc/assets.hpp"
#include "ipc/cache_policy.hpp"

namespace fennlow::ipc {
namespace {

namespace fs = std::filesystem;

// Walks the web build folder on disk and checks each regular file against the embedded table, so a
// build file that was not embedded, or was embedded from a stale build, fails here.
TEST(EmbeddedAssets, EveryFileOfTheWebBuildIsEmbeddedByteForByte) {
  const fs::path dist = FENNLOW_WEB_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // generic_string uses forward slashes on every platform, so assets/index.js under the build
    // folder becomes the key /assets/index.js.
    const std::string url = "/" + entry.path().lexically_relative(dist).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const Asset* asset = find_asset(url);
    ASSERT_NE(asset, nullptr) << url;
    EXPECT_EQ(asset->path, url);
    ASSERT_EQ(asset->size, bytes.size()) << url;
    EXPECT_EQ(std::memcmp(asset->data, bytes.data(), bytes.size()), 0) << url;
  }
  // Every build file was found in the table, so equal counts mean the table holds nothing besides
  // them.
  EXPECT_EQ(asset_count(), files);
  // Lookup is by exact path: a near miss of /index.html and the empty path both give null.
  EXPECT_EQ(find_asset("/index.htm"), nullptr);
  EXPECT_EQ(find_asset(""), nullptr);
}

// Each path is checked twice, once for the hashed verdict and once for the Cache-Control that
// follows from it; a year of max-age with immutable goes only to names that a new build changes.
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

TEST(EmbeddedAssets, TextFilesCarrySmallerCompressedCopiesAndEveryFileATag) {
  std::size_t with_copies = 0;
  // Three text files of the build; only those of at least 1024 bytes must carry compressed copies.
  for (const char* path : {"/index.html", "/assets/plugins/plugins.json", "/assets/libs/esm-runtime.js"}) {
    const Asset* a = find_asset(path);
    ASSERT_NE(a, nullptr) << path;
    // The tag is quoted, as an HTTP entity tag is, and is at least 22 characters long including
    // the quotes.
    ASSERT_GE(a->etag.size(), 22u) << path;
    EXPECT_EQ(a->etag.front(), '"');
    EXPECT_EQ(a->etag.back(), '"');
    if (a->size < 1024) continue;  // too small to be worth a copy
    ++with_copies;
    ASSERT_NE(a->br.data, nullptr) << path;
    ASSERT_NE(a->gzip.data, nullptr) << path;
    // A copy must save at least a tenth: for a 2000-byte file, each copy must be under 1800 bytes.
    EXPECT_LT(a->br.size, a->size * 9 / 10) << path;
    EXPECT_LT(a->gzip.size, a->size * 9 / 10) << path;
    // gzip's magic number: the copy is what its name says.
    EXPECT_EQ(a->gzip.data[0], 0x1f);
    EXPECT_EQ(a->gzip.data[1], 0x8b);
  }
  // At least two of the three files are large enough, so the copy checks above really ran.
  EXPECT_GE(with_copies, 2u);
  // Pictures are compressed already: no copy.
  const Asset* icon = find_asset("/assets/plugins/plugin-gif/icons/icon.jpg");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->br.data, nullptr);
  EXPECT_EQ(icon->gzip.data, nullptr);
}

TEST(AssetReply, AcceptEncodingAndIfNoneMatch) {
  static const unsigned char plain[] = "plain bytes", br[] = "br", gz[] = "gz";
  // The size of 11 leaves out the string's terminating null; both assets share one tag, so only
  // the per-encoding suffix tells the replies apart.
  const Asset both{"/assets/plugins/x/index.js", plain, 11, "\"abc\"", {br, 2}, {gz, 2}};
  const Asset bare{"/assets/plugins/x/icon.jpg", plain, 11, "\"abc\"", {}, {}};
  struct Case {
    const char* name;
    const Asset& asset;
    const char* accept;
    std::optional<std::string_view> if_none_match;
    const char* encoding;  // chosen
    const char* etag;
    bool not_modified;
  };
  // Each case gives the Accept-Encoding and If-None-Match headers and the expected reply: brotli
  // wins unless weights or q=0 say otherwise, each copy's tag gets its own suffix, and 304 needs
  // the tag of the copy that would be sent.
  const Case cases[] = {
      {"no header: as stored", both, "", std::nullopt, "", "\"abc\"", false},
      {"Chromium", both, "gzip, deflate, br, zstd", std::nullopt, "br", "\"abc-br\"", false},
      {"WebKitGTK", both, "gzip, deflate", std::nullopt, "gzip", "\"abc-gz\"", false},
      {"brotli refused", both, "br;q=0, gzip", std::nullopt, "gzip", "\"abc-gz\"", false},
      {"gzip preferred by weight", both, "br;q=0.5, gzip;q=0.8", std::nullopt, "gzip", "\"abc-gz\"", false},
      {"anything", both, "*", std::nullopt, "br", "\"abc-br\"", false},
      {"anything but", both, "*;q=0", std::nullopt, "", "\"abc\"", false},
      {"case and spaces", both, " GZIP ; Q=1 ", std::nullopt, "gzip", "\"abc-gz\"", false},
      {"unreadable weight", both, "br;q=x", std::nullopt, "", "\"abc\"", false},
      {"no copies", bare, "br, gzip", std::nullopt, "", "\"abc\"", false},
      {"held: 304", both, "br", "\"abc-br\"", "br", "\"abc-br\"", true},
      {"held among others, weak", both, "br", "\"old\", W/\"abc-br\"", "br", "\"abc-br\"", true},
      {"held, any", bare, "", "*", "", "\"abc\"", true},
      {"held in another encoding", both, "br", "\"abc\"", "br", "\"abc-br\"", false},
      {"stale", bare, "", "\"abd\"", "", "\"abc\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AssetReply r = asset_reply(c.asset, c.accept, c.if_none_match);
    EXPECT_EQ(r.content_encoding, c.encoding);
    EXPECT_EQ(r.etag, c.etag);
    EXPECT_EQ(r.not_modified, c.not_modified);
    // Vary is sent only for an asset that has copies, since only then does the reply depend on
    // Accept-Encoding.
    EXPECT_EQ(r.vary_accept_encoding, &c.asset == &both);
    EXPECT_EQ(r.cache_control, "no-cache");
    const std::string_view body(reinterpret_cast<const char*>(r.data), r.size);
    // Each stored copy holds its own name as its body, so the bytes show which copy was chosen:
    // br, gz or the plain bytes.
    EXPECT_EQ(body, std::string_view(c.encoding) == "br" ? "br" : std::string_view(c.encoding) == "gzip" ? "gz" : "plain bytes");
  }
  // The same bytes under a hashed name get the long cache line, so Cache-Control follows the path
  // alone.
  const Asset hashed{"/assets/index-489a446d.js", plain, 11, "\"abc\"", {}, {}};
  EXPECT_EQ(asset_reply(hashed, "", std::nullopt).cache_control, "public, max-age=31536000, immutable");
}

}  // namespace
}  // namespace fennlow::ipc
