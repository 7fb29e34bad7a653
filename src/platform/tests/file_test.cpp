// Reading caller-named files (regular files only, never blocking, bounded)
// and replacing files atomically, including a real kill between writing
// and renaming.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "platform/atomic_file.hpp"
#include "platform/file.hpp"

using namespace fennlow::platform;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("fennlow_file_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    set_pending_write_journal({});
    fs::remove_all(dir);
  }
  std::string put(const std::string& name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return (dir / name).string();
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Names in the folder other than `keep`.
  std::vector<std::string> leftovers(const std::vector<std::string>& keep) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      if (std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    return out;
  }
  fs::path dir;
};

TEST_F(FileTest, ReadsRegularFilesOnlyWithoutBlocking) {
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string file = put("f.bin", "hello");
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"named pipe without a writer", fifo, "not a regular file"},
      {"character device", "/dev/zero", "not a regular file"},
      {"folder", dir.string(), "Is a directory"},
      {"NUL inside the path", file + std::string("\0.mp4", 5), "path contains a NUL character"},
      {"missing", (dir / "none").string(), "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // On a thread of its own, so a blocking open fails the test instead of hanging it.
    auto result = std::async(std::launch::async, [&] { return read_regular_file<std::string>(c.path, 1 << 20); });
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    auto got = result.get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
  auto text = read_regular_file<std::string>(file, 1 << 20);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, "hello");
  auto bytes = read_regular_file<std::vector<std::uint8_t>>(file, 4);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error(), "file too large to read into memory");
}

TEST_F(FileTest, ReplaceKeepsModeFollowsLinksAndRefusesOtherKinds) {
  const std::string target = put("doc.txt", "old contents");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(target, "new", 3));
  EXPECT_EQ(slurp(target), "new");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // A link (relative, through a second link) stays a link; its target changes.
  fs::create_directories(dir / "sub");
  fs::create_symlink("../doc.txt", dir / "sub" / "hop");
  fs::create_symlink("sub/hop", dir / "link");
  ASSERT_TRUE(replace_file((dir / "link").string(), "via link", 8));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_TRUE(fs::is_symlink(dir / "sub" / "hop"));
  EXPECT_EQ(slurp(target), "via link");

  // A new file is created with the usual mode.
  ASSERT_TRUE(replace_file((dir / "fresh").string(), "x", 1));
  EXPECT_EQ(slurp(dir / "fresh"), "x");

  // A copy takes its source's mode, also over an existing file.
  const std::string source = put("source.txt", "copied");
  ASSERT_EQ(::chmod(source.c_str(), 0604), 0);
  ASSERT_TRUE(replace_file_with_copy(target, source));
  EXPECT_EQ(slurp(target), "copied");
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);

  // The longest names a folder takes (NAME_MAX, 255 bytes).
  for (std::size_t length : {240u, 255u}) {
    const std::string name = (dir / std::string(length, 'l')).string();
    EXPECT_TRUE(replace_file(name, "long", 4)) << length;
    EXPECT_TRUE(replace_file(name, "longer", 6)) << length;
    EXPECT_TRUE(replace_file_with_copy(name, source)) << length;
    EXPECT_EQ(slurp(name), "copied");
    fs::remove(name);
  }

  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(replace_file(fifo, "x", 1).error(), "not a regular file");
  // Only regular files are copied; the target stays as it was.
  EXPECT_EQ(replace_file_with_copy(target, fifo).error(), "not a regular file");
  EXPECT_EQ(replace_file_with_copy(target, dir.string()).error(), "Is a directory");
  EXPECT_EQ(replace_file_with_copy(target, (dir / "none").string()).error(), "No such file or directory");
  EXPECT_EQ(slurp(target), "copied");
  EXPECT_EQ(replace_file(dir.string(), "x", 1).error(), "Is a directory");
  EXPECT_EQ(replace_file(target + std::string("\0x", 2), "x", 1).error(), "path contains a NUL character");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(leftovers({"doc.txt", "sub", "link", "fresh", "pipe", "source.txt"}), std::vector<std::string>{});
}

// Scratch writes (no flush to the disk) are just as atomic for readers.
TEST_F(FileTest, AFailureBeforeTheRenameLeavesTheOldFileAndNoTemporaryFile) {
  const std::string target = put("doc.txt", "old contents");
  for (const Flush flush : {Flush::ToDisk, Flush::Skip}) {
    SCOPED_TRACE(flush == Flush::Skip ? "scratch" : "durable");
    ReplaceHooks hooks;
    std::string seen_temp;
    hooks.before_rename = [&](const std::string& temp) -> fennlow::Result<void> {
      seen_temp = temp;
      EXPECT_EQ(slurp(temp), "new contents");  // the data is complete before the rename
      return fennlow::Error{"No space left on device"};
    };
    EXPECT_EQ(replace_file(target, "new contents", 12, &hooks, flush).error(), "No space left on device");
    EXPECT_EQ(slurp(target), "old contents");
    EXPECT_FALSE(seen_temp.empty());
    EXPECT_FALSE(fs::exists(seen_temp));
    EXPECT_EQ(leftovers({"doc.txt"}), std::vector<std::string>{});
    ASSERT_TRUE(replace_file(target, "scratch", 7, nullptr, flush));
    EXPECT_EQ(slurp(target), "scratch");
    ASSERT_TRUE(replace_file(target, "old contents", 12));
  }
}

// A process killed between writing and renaming leaves the old file whole;
// its temporary file is recorded in the journal and removed at the next
// start-up.
TEST_F(FileTest, AKillBetweenWriteAndRenameLosesNothingAndStartUpCleansUp) {
  const std::string old_contents(5 << 20, 'o');
  const std::string target = put("video.bin", old_contents);
  const std::string source = put("fresh.bin", std::string(50 << 20, 'n'));
  const fs::path journal = dir / "journal";
  set_pending_write_journal(journal);
  // Both ways of replacing: bytes in memory, a copy of another file.
  for (const bool copy : {false, true}) {
    SCOPED_TRACE(copy ? "copy" : "write");
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplaceHooks hooks;
      hooks.before_rename = [](const std::string&) -> fennlow::Result<void> {
        ::raise(SIGKILL);
        return {};
      };
      if (copy) {
        replace_file_with_copy(target, source, &hooks);
      } else {
        const std::string fresh(50 << 20, 'n');
        replace_file(target, fresh.data(), fresh.size(), &hooks);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(slurp(target) == old_contents);
  }
  ASSERT_EQ(leftovers({"video.bin", "fresh.bin", "journal"}).size(), 2u);  // the killed writes' temporary files

  // A record of a live process (this one) is not touched; the dead child's is.
  std::ofstream(journal / (std::to_string(::getppid()) + "-0")) << (dir / ".busy.fennlow-1-1.tmp").string();
  std::ofstream(dir / ".busy.fennlow-1-1.tmp") << "in progress";
  // A record naming a file that is not ours is dropped without deleting it.
  std::ofstream(journal / "999999999-1") << target;
  EXPECT_EQ(clean_stale_temp_files(journal), 2u);
  EXPECT_TRUE(slurp(target) == old_contents);
  EXPECT_TRUE(fs::exists(dir / ".busy.fennlow-1-1.tmp"));
  EXPECT_EQ(leftovers({"video.bin", "fresh.bin", "journal", ".busy.fennlow-1-1.tmp"}), std::vector<std::string>{});
}

}  // namespace
