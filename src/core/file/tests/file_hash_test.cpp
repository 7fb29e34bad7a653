// The fingerprint is checked against an independent computation: the test
// assembles the sampled byte stream itself and hashes it with sha256sum.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/file/file_hash.hpp"
#include "platform/process.hpp"

namespace fs = std::filesystem;
using namespace fennlow;

namespace {

// Each test gets a scratch directory named after the process id, so test processes running side by
// side do not share files. SetUp removes anything left there by an earlier run with the same id
// before recreating it.
struct HashTest : ::testing::Test {
  fs::path tmp;
  void SetUp() override {
    tmp = fs::temp_directory_path() / ("fennlow-hash-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override { fs::remove_all(tmp); }

  // Deterministic, non-repeating content so every offset matters.
  static std::string content(std::size_t size) {
    std::string s(size, '\0');
    // A 32-bit xorshift generator with a fixed seed. The same size always yields the same bytes,
    // so the file on disk and the expected stream are built from identical data.
    std::uint32_t x = 2463534242u;
    for (auto& c : s) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      c = static_cast<char>(x & 0xFF);
    }
    return s;
  }

  static void write(const fs::path& p, const std::string& data, std::int64_t mtime) {
    // The temporary stream is destroyed, and so flushed and closed, at the end of this statement.
    // The times are set only after that, so a late flush cannot overwrite the chosen modification
    // second. Both access and modification time get mtime.
    std::ofstream(p, std::ios::binary) << data;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  }

  // Encodes v as 8 bytes, least significant first. For example, 100 becomes 0x64 followed by seven
  // zero bytes.
  static std::string le64(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 8; ++i, v >>= 8) s.push_back(static_cast<char>(v & 0xFF));
    return s;
  }

  // Hashes the assembled stream with the external sha256sum tool, not with the code under test;
  // the tool's output starts with the 64 hex digits of the digest. If the command cannot run, the
  // expectation fails and an empty string is returned, so the later comparison fails too.
  std::string sha256sum(const std::string& stream) {
    const fs::path p = tmp / "stream.bin";
    std::ofstream(p, std::ios::binary) << stream;
    auto out = platform::run_capture({"sha256sum", p.string()});
    EXPECT_TRUE(out) << out.error();
    return out ? out->out.substr(0, 64) : "";
  }
};

}  // namespace

TEST_F(HashTest, SampledChunksMatchAnIndependentDigest) {
  // The expected regions spell out 64 KiB sampling. Files up to 131072 bytes are read from the
  // start only, or whole when shorter than one chunk. Above that, the last chunk at size - 65536
  // is added, so 131073 gives 65537. Above 196608, a middle chunk at size / 2 joins, so 196609
  // gives 98304 and 1000003 gives 500001. The empty file samples nothing.
  struct Case {
    std::size_t size;
    std::int64_t mtime;
    // Sampled regions [offset, offset + length).
    std::vector<std::pair<std::size_t, std::size_t>> regions;
  } cases[] = {
      {0, 1700000000, {}},
      {100, 1700000000, {{0, 100}}},
      {65536, 1700000000, {{0, 65536}}},
      {131072, 1700000000, {{0, 65536}}},                                        // one chunk
      {131073, 1700000000, {{0, 65536}, {65537, 65536}}},                        // start and end
      {196608, 1700000000, {{0, 65536}, {131072, 65536}}},                       // still no middle
      {196609, 1700000000, {{0, 65536}, {98304, 65536}, {131073, 65536}}},       // three chunks
      {1000003, 1234567890, {{0, 65536}, {500001, 65536}, {934467, 65536}}},
      {100, -86400, {{0, 100}}},  // before 1970: counts as 0
  };
  for (const auto& c : cases) {
    const std::string data = content(c.size);
    const fs::path file = tmp / "clip.mp4";
    write(file, data, c.mtime);

    std::string stream;
    for (auto [offset, length] : c.regions) stream += data.substr(offset, length);
    // The stream ends with the size and the modification seconds as little-endian 64-bit values. A
    // time at or before the epoch is written as 0, so the -86400 case hashes like mtime 0.
    stream += le64(c.size) + le64(c.mtime > 0 ? static_cast<std::uint64_t>(c.mtime) : 0);
    const std::string expected = sha256sum(stream);

    auto hash = get_file_hash(file.string());
    ASSERT_TRUE(hash.ok()) << hash.error();
    EXPECT_EQ(hash->hash_key, "clip.mp4-" + std::to_string(c.size));
    // hash_id is the size, a dash and the first 16 hex digits of the digest, so only 64 of the 256
    // digest bits are compared.
    EXPECT_EQ(hash->hash_id, std::to_string(c.size) + "-" + expected.substr(0, 16)) << "size " << c.size;
  }
}

TEST_F(HashTest, KnownValueAndWhatChangesIt) {
  // 100 bytes 0..99, modified 2023-11-14T22:13:20Z; digest computed once with
  // hashlib over bytes(range(100)) + (100).to_bytes(8,'little') + (1700000000).to_bytes(8,'little').
  std::string data;
  for (int i = 0; i < 100; ++i) data.push_back(static_cast<char>(i));
  const fs::path file = tmp / "a.mp4";
  write(file, data, 1700000000);
  auto hash = get_file_hash(file.string());
  ASSERT_TRUE(hash.ok()) << hash.error();
  EXPECT_EQ(hash->hash_key, "a.mp4-100");
  EXPECT_EQ(hash->hash_id, "100-2824e190f4719f9b");

  // Same content, another modification second: another fingerprint.
  write(file, data, 1700000001);
  // Only the modification second differs from the first write. It changes the fingerprint because
  // it is part of the hashed trailer.
  EXPECT_NE(get_file_hash(file.string())->hash_id, hash->hash_id);

  // A byte outside the sampled regions of a large file does not count; one
  // inside does.
  std::string big = content(1000003);
  const fs::path video = tmp / "big.mov";
  write(video, big, 1700000000);
  const std::string before = get_file_hash(video.string())->hash_id;
  // Offset 300000 lies between the first chunk [0, 65536) and the middle chunk that starts at
  // 500001, so flipping it leaves the fingerprint unchanged. Offset 500011 falls inside the middle
  // chunk and must change it. The same time is rewritten each time, so only the byte differs.
  big[300000] ^= 0x5A;
  write(video, big, 1700000000);
  EXPECT_EQ(get_file_hash(video.string())->hash_id, before);
  big[500001 + 10] ^= 0x5A;
  write(video, big, 1700000000);
  EXPECT_NE(get_file_hash(video.string())->hash_id, before);
}

TEST_F(HashTest, Failures) {
  auto missing = get_file_hash((tmp / "nope.mp4").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "文件不存在");

  // The scratch directory exists but is not a regular file. The reason returned is the system text
  // for a directory, not the missing-file message.
  auto folder = get_file_hash(tmp.string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "Is a directory");
}

// A path that exists but cannot be examined is not reported as missing.
TEST_F(HashTest, StatFailureOtherThanMissingKeepsItsReason) {
  // A relative symlink that points at itself makes path resolution fail with ELOOP. The expected
  // message is the system text for that error code.
  fs::create_symlink("loop", tmp / "loop");
  auto looped = get_file_hash((tmp / "loop").string());
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error(), std::error_code(ELOOP, std::system_category()).message());

  std::ofstream(tmp / "plain") << "x";
  // A path that runs through a regular file fails with a not-a-directory error. Even so, the
  // expected result is the missing-file message, because such a path cannot exist.
  auto under_file = get_file_hash((tmp / "plain" / "child").string());
  ASSERT_FALSE(under_file.ok());
  EXPECT_EQ(under_file.error(), "文件不存在");
}
