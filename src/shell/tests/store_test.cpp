/*
 * Tests KeyValueStore in a fresh folder for each test, emptied before and after it. The tests
 * cover that values persist across a reopen and that removal reports whether a key existed. They
 * check that bad store names are refused with nothing created, and that damaged files fail every
 * call and stay byte for byte as they were. Values must be written compactly and refused above a
 * size cap. Opening the folder must delete only leftover ".<name>.tmp<digits>" files.
 */
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/store.hpp"

namespace fs = std::filesystem;
using fennlow::shell::KeyValueStore;
using nlohmann::json;

namespace {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so parallel runs and separate tests
    // never share a folder.
    dir_ = fs::temp_directory_path() /
           ("fennlow-store-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The folder is emptied at the start, so files left by an earlier run under the same name
    // cannot change the counts and listings checked later.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Reads the whole file as raw bytes, so tests can compare exact stored text.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
};

TEST_F(StoreTest, ValuesSurviveAReopenAndDeleteReportsWhetherTheKeyExisted) {
  {
    // This first store lives only inside the block, so the store opened after it has to read what
    // reached the disk.
    KeyValueStore store(dir_);
    ASSERT_TRUE(store.set("settings.json", "theme", "dark").ok());
    ASSERT_TRUE(store.set("settings.json", "recent", json::array({"/a.mp4", "/b.mp4"})).ok());
    ASSERT_TRUE(store.set("settings.json", "theme", "light").ok());  // overwrite
    ASSERT_TRUE(store.set("other.json", "x", 1).ok());
  }
  KeyValueStore store(dir_);
  auto theme = store.get("settings.json", "theme");
  ASSERT_TRUE(theme.ok());
  EXPECT_EQ(**theme, "light");
  EXPECT_EQ(**store.get("settings.json", "recent"), json::array({"/a.mp4", "/b.mp4"}));
  EXPECT_FALSE(store.get("settings.json", "missing")->has_value());
  EXPECT_FALSE(store.get("never-written.json", "k")->has_value());
  // Keys come back sorted: "recent" precedes "theme" although "theme" was written first.
  EXPECT_EQ(*store.keys("settings.json"), (std::vector<std::string>{"recent", "theme"}));

  EXPECT_TRUE(*store.remove("settings.json", "theme"));
  // The second remove of the same key reports false, because the first one already deleted it.
  EXPECT_FALSE(*store.remove("settings.json", "theme"));
  EXPECT_EQ(*store.keys("settings.json"), std::vector<std::string>{"recent"});
  EXPECT_EQ(*store.keys("other.json"), std::vector<std::string>{"x"});

  // Only the two store files remain: no temporary files are left behind.
  std::size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file() ? 1 : 0;
  // Two regular files means only settings.json and other.json exist; any leftover temporary file
  // would raise the count.
  EXPECT_EQ(files, 2u);
}

TEST_F(StoreTest, NamesThatAreNotOnePlainFileNameAreRefusedAndNothingIsWritten) {
  KeyValueStore store(dir_);
  // Each name is refused by every call: empty, containing "/" or "\", absolute, starting with a
  // dot, holding a space, or 129 characters long. A 128-character name is accepted below, so 128
  // is the longest allowed.
  for (std::string name : std::initializer_list<std::string>{"", "../escape.json", "a/b.json", "/etc/passwd", ".hidden", "..",
                           "sp ace.json", "back\\slash", std::string(129, 'a')}) {
    SCOPED_TRACE(name);
    auto r = store.set(name, "k", 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "存储名称无效: " + name);
    EXPECT_FALSE(store.get(name, "k").ok());
    EXPECT_FALSE(store.keys(name).ok());
    EXPECT_FALSE(store.remove(name, "k").ok());
  }
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.json"));
  // Refused calls must not even create the store folder.
  EXPECT_FALSE(fs::exists(dir_));
  EXPECT_TRUE(store.set(std::string(128, 'a'), "k", 1).ok());
}

TEST_F(StoreTest, ADamagedStoreFileIsReportedAndLeftAsItWas) {
  fs::create_directories(dir_);
  // The cases are truncated JSON, an array and a bare string. Only a JSON object counts as a valid
  // store file.
  for (std::string content : std::initializer_list<std::string>{"{\"theme\": \"da", "[1, 2, 3]", "\"text\""}) {
    SCOPED_TRACE(content);
    std::ofstream(dir_ / "settings.json", std::ios::binary) << content;
    KeyValueStore store(dir_);
    auto set = store.set("settings.json", "theme", "light");
    ASSERT_FALSE(set.ok());
    EXPECT_NE(set.error().find("存储文件已损坏"), std::string::npos);
    EXPECT_FALSE(store.get("settings.json", "theme").ok());
    EXPECT_FALSE(store.remove("settings.json", "theme").ok());
    // After the failed set the damaged file must be unchanged, so a bad file is never overwritten.
    EXPECT_EQ(read(dir_ / "settings.json"), content);
  }
  // Nesting deeper than any value the store writes is damage too, not a crash.
  const std::string deep = "{\"k\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::ofstream(dir_ / "deep.json", std::ios::binary) << deep;
  KeyValueStore store(dir_);
  // 100000 nested brackets must come back as a damaged-store error on get, not as a crash.
  auto got = store.get("deep.json", "k");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().find("存储文件已损坏"), std::string::npos);
}

// Deeply nested values used to be written indented, which grows with the
// square of the nesting (20 KB of brackets became 200 MB).
TEST_F(StoreTest, ValuesAreStoredCompactlyAndCappedInSize) {
  KeyValueStore store(dir_);
  json nested = 1;
  // Wraps 1 in 400 arrays, giving "[[[...1...]]]" with 400 brackets on each side.
  for (int i = 0; i < 400; ++i) nested = json::array({nested});
  ASSERT_TRUE(store.set("s.json", "deep", nested).ok());
  // The stored text has no spaces or line breaks, so its size grows only linearly with nesting.
  EXPECT_EQ(read(dir_ / "s.json"), "{\"deep\":" + std::string(400, '[') + "1" + std::string(400, ']') + "}");
  EXPECT_EQ(**store.get("s.json", "deep"), nested);

  // The cap applies to the serialized value. This string serializes to kMaxValueSize + 2 bytes
  // with its quotes and is refused, while kMaxValueSize - 2 characters serialize to exactly
  // kMaxValueSize and fit.
  const std::string big(KeyValueStore::kMaxValueSize, 'x');  // plus its quotes
  auto refused = store.set("s.json", "big", big);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("存储值过大", 0), 0u) << refused.error();
  // A refused value is not stored at all.
  EXPECT_FALSE(store.get("s.json", "big")->has_value());
  EXPECT_TRUE(store.set("s.json", "fits", std::string(KeyValueStore::kMaxValueSize - 2, 'x')).ok());
}

// A write killed between writing and renaming left ".<store>.tmp<N>";
// opening the store folder removes such files and nothing else.
TEST_F(StoreTest, TemporaryFilesOfKilledWritesAreRemovedAtStartUp) {
  fs::create_directories(dir_);
  // Only ".settings.json.tmp0" and ".other.tmp17" fit the leftover form. "a.tmp1" lacks the
  // leading dot, ".x.tmp" has no digits, and ".settings.json" has no ".tmp" suffix.
  for (const char* name : {".settings.json.tmp0", ".other.tmp17", "settings.json", ".settings.json", "a.tmp1", ".x.tmp"}) {
    std::ofstream(dir_ / name) << "{}";
  }
  // Constructing the store is what performs the cleanup.
  KeyValueStore store(dir_);
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"settings.json", ".settings.json", "a.tmp1", ".x.tmp"}));
}

}  // namespace
