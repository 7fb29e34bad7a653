// The file commands through the real dispatcher and command table.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "lib/cache/work_dir_state.hpp"
#include "platform/env.hpp"
#include "tests/support/command_harness.hpp"

namespace fs = std::filesystem;
using namespace fennlow;

namespace {

// Each test gets a fresh folder under the system temp directory. The folder is named by process
// id, so test processes running side by side never share one.
struct FileCommands : ::testing::Test {
  test_support::CommandHarness host;
  fs::path tmp;

  void SetUp() override {
    tmp = fs::temp_directory_path() / ("fennlow-file-cmd-" + std::to_string(::getpid()));
    // The folder is removed first, because leftovers from an earlier run with the same id would
    // spoil the entry counts checked at the end of several tests.
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override { fs::remove_all(tmp); }

  // Builds absolute path text inside tmp. Commands receive these strings, not fs::path values.
  std::string p(const std::string& rel) const { return (tmp / rel).string(); }
  static void write(const fs::path& path, const std::string& data) {
    // Missing parents are created so a deep tree can be set up in one call. The stream is binary
    // so that bytes such as \xff reach the disk unchanged.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  // Reads the raw bytes back, for comparing with what a command wrote.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Expects success and returns the JSON answer.
  Json ok(const std::string& name, Json args) {
    auto r = host.call(name, args);
    EXPECT_FALSE(r.is_error()) << name << " " << args.dump() << ": " << (r.is_error() ? r.error_text() : "");
    // On failure a placeholder string is returned, so the caller's comparison fails instead of
    // reading an answer that does not exist.
    return r.is_error() ? Json("<error>") : r.to_json();
  }
  // Expects failure and returns the error text.
  std::string error(const std::string& name, Json args) {
    auto r = host.call(name, args);
    EXPECT_TRUE(r.is_error()) << name << " " << args.dump();
    // "<no error>" likewise makes a following EXPECT_EQ on the text fail.
    return r.is_error() ? r.error_text() : "<no error>";
  }
};

// Listings come back in the system's order, so tests compare them as sets.
std::set<std::string> as_set(const Json& names) {
  std::set<std::string> out;
  for (const auto& n : names) out.insert(n.get<std::string>());
  return out;
}

}  // namespace

TEST_F(FileCommands, EnvironmentCommands) {
  char exe[4096] = {};
  // readlink does not NUL-terminate its output, so the buffer starts zeroed and one byte is held
  // back.
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(ok("get_exe_resource_path", Json::object()), fs::path(exe).parent_path().string());
  // These two commands are not in this subsystem's rows. The test expects true and null from them.
  EXPECT_EQ(ok("is_release", Json::object()), true);
  EXPECT_EQ(ok("open_devtools", Json::object()), nullptr);
}

TEST_F(FileCommands, CopyAndMove) {
  write(tmp / "src.txt", "fresh");
  write(tmp / "old/dst.txt", "stale");

  // Copy into a folder chain that does not exist yet, then over an existing file.
  EXPECT_EQ(ok("native_copy_file", {{"src", p("src.txt")}, {"dst", p("new/deeper/copy.txt")}}), nullptr);
  // ensure_parent_dir created the new/deeper chain on the way.
  EXPECT_EQ(read(tmp / "new/deeper/copy.txt"), "fresh");
  EXPECT_EQ(ok("native_copy_file", {{"src", p("src.txt")}, {"dst", p("old/dst.txt")}}), nullptr);
  EXPECT_EQ(read(tmp / "old/dst.txt"), "fresh");
  // A copy leaves the source in place.
  EXPECT_TRUE(fs::exists(tmp / "src.txt"));

  // Move onto an existing file replaces it.
  write(tmp / "moving.txt", "moved");
  EXPECT_EQ(ok("native_move_file", {{"src", p("moving.txt")}, {"dst", p("old/dst.txt")}}), nullptr);
  EXPECT_EQ(read(tmp / "old/dst.txt"), "moved");
  // The rename took the file away from its old name.
  EXPECT_FALSE(fs::exists(tmp / "moving.txt"));

  write(tmp / "plain", "a file, not a folder");
  // Each case fails at a different step of transfer. A missing source is caught first. Next,
  // plain/sub cannot be made because plain is a file. Then plain exists, so no folder is created
  // and the copy or rename into it fails. Last, renaming the folder new onto a file fails.
  struct Case {
    const char* command;
    std::string src, dst, error;
  } cases[] = {
      {"native_copy_file", p("nope.txt"), p("x.txt"), "源文件不存在: " + p("nope.txt")},
      {"native_move_file", p("nope.txt"), p("x.txt"), "源文件不存在: " + p("nope.txt")},
      {"native_copy_file", p("src.txt"), p("plain/sub/x.txt"), "无法创建目标目录: Not a directory"},
      {"native_move_file", p("src.txt"), p("plain/sub/x.txt"), "无法创建目标目录: Not a directory"},
      {"native_copy_file", p("src.txt"), p("plain/x.txt"), "复制文件失败: Not a directory"},
      {"native_move_file", p("src.txt"), p("plain/x.txt"), "移动文件失败: Not a directory"},
      {"native_move_file", p("new"), p("src.txt"), "移动文件失败: Not a directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.command, {{"src", c.src}, {"dst", c.dst}}), c.error);
  // None of the failures touched the source file or the folder new.
  EXPECT_EQ(read(tmp / "src.txt"), "fresh");
  EXPECT_TRUE(fs::is_directory(tmp / "new"));
}

TEST_F(FileCommands, TextAndBinaryRoundTrips) {
  const std::string text = "第一行\nsecond line 🚀\n";
  // The parent folders notes/a are created on the way.
  EXPECT_EQ(ok("native_save_text", {{"path", p("notes/a/b.txt")}, {"content", text}}), nullptr);
  EXPECT_EQ(read(tmp / "notes/a/b.txt"), text);  // UTF-8, no byte-order mark
  EXPECT_EQ(ok("native_read_text", {{"path", p("notes/a/b.txt")}}), text);
  // Saving again truncates.
  ok("native_save_text", {{"path", p("notes/a/b.txt")}, {"content", "x"}});
  EXPECT_EQ(read(tmp / "notes/a/b.txt"), "x");

  Json all_bytes = Json::array();
  std::string expected;
  // Every byte value from 0 to 255, both as the JSON array the command takes and as the bytes
  // expected on disk.
  for (int i = 0; i < 256; ++i) {
    all_bytes.push_back(i);
    expected.push_back(static_cast<char>(i));
  }
  EXPECT_EQ(ok("native_write_binary", {{"path", p("bin/all.bin")}, {"data", all_bytes}}), nullptr);
  EXPECT_EQ(read(tmp / "bin/all.bin"), expected);
  auto bytes = host.call("native_read_binary", {{"path", p("bin/all.bin")}});
  ASSERT_FALSE(bytes.is_error());
  // The binary read answers in bytes form, which converts back to the same JSON array.
  ASSERT_TRUE(bytes.is_bytes());
  EXPECT_EQ(bytes.to_json(), all_bytes);
  ok("native_write_binary", {{"path", p("bin/empty.bin")}, {"data", Json::array()}});
  // An empty file reads back as an empty array, not as an error.
  EXPECT_EQ(ok("native_read_binary", {{"path", p("bin/empty.bin")}}), Json::array());
  // A scratch write (not flushed to the disk) replaces the file the same way.
  EXPECT_EQ(ok("native_write_binary", {{"path", p("bin/all.bin")}, {"data", {7, 8}}, {"scratch", true}}), nullptr);
  EXPECT_EQ(read(tmp / "bin/all.bin"), "\x07\x08");

  // A lone 0xE9 byte is not valid UTF-8, so the text read fails after the file itself was read.
  write(tmp / "latin1.txt", "caf\xe9");
  write(tmp / "plain", "file");
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"native_read_text", {{"path", p("missing.txt")}}, "读取文本失败: No such file or directory"},
      {"native_read_text", {{"path", p("latin1.txt")}}, "读取文本失败: file content is not valid UTF-8"},
      {"native_read_text", {{"path", p("notes")}}, "读取文本失败: Is a directory"},
      {"native_read_binary", {{"path", p("missing.bin")}}, "读取二进制失败: No such file or directory"},
      {"native_save_text", {{"path", p("plain/sub/x.txt")}, {"content", "x"}}, "无法创建目录: Not a directory"},
      {"native_save_text", {{"path", p("notes")}, {"content", "x"}}, "写入文本失败: Is a directory"},
      {"native_write_binary", {{"path", p("plain/sub/x.bin")}, {"data", {1}}}, "无法创建目录: Not a directory"},
      {"native_write_binary", {{"path", p("bin")}, {"data", {1}}}, "写入二进制失败: Is a directory"},
  };
  // Each error text is the command's phrase followed by the system message.
  for (const auto& c : cases) EXPECT_EQ(error(c.command, c.args), c.error) << c.args.dump();
}

// Reads that would block (a pipe) or never end (a device) are refused, and a
// NUL never cuts a path short.
TEST_F(FileCommands, OnlyRegularFilesAreReadAndNulPathsAreRefused) {
  // A plain open or read of a named pipe would block.
  const std::string fifo = p("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write(tmp / "real.txt", "x");
  // The string is built with an explicit length, because a literal alone would stop at the NUL.
  const std::string nul_tail("\0zzz", 4);
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"native_read_text", {{"path", fifo}}, "读取文本失败: not a regular file"},
      {"native_read_binary", {{"path", "/dev/zero"}}, "读取二进制失败: not a regular file"},
      {"native_write_binary", {{"path", fifo}, {"data", {1}}}, "写入二进制失败: not a regular file"},
      {"native_exists", {{"path", p("real.txt") + nul_tail}},
       "invalid args `path` for command `native_exists`: path contains a NUL character"},
      {"native_save_text", {{"path", p("made") + nul_tail + "/x.txt"}, {"content", "x"}},
       "invalid args `path` for command `native_save_text`: path contains a NUL character"},
      {"native_copy_file", {{"src", p("real.txt")}, {"dst", p("copy") + nul_tail}},
       "invalid args `dst` for command `native_copy_file`: path contains a NUL character"},
  };
  for (const auto& c : cases) {
    // A blocking read would hang here: the answer must come at once.
    auto answer = std::async(std::launch::async, [&] { return error(c.command, c.args); });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.command;
    EXPECT_EQ(answer.get(), c.error) << c.args.dump();
  }
  // The refused write left the pipe as it was. The paths with a NUL created nothing, because they
  // were refused before any handler ran.
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_FALSE(fs::exists(tmp / "made"));
  EXPECT_FALSE(fs::exists(tmp / "copy"));
}

// Saving replaces the file as a whole: its mode stays, a link stays a link.
TEST_F(FileCommands, SavingReplacesTheFileKeepingModeAndLinks) {
  write(tmp / "doc.txt", "old");
  // Mode 0600 is set so that a replaced file carrying default permissions would show up.
  fs::permissions(tmp / "doc.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(tmp / "doc.txt", tmp / "link.txt");
  // Saving through the link writes to its target, doc.txt.
  ok("native_save_text", {{"path", p("link.txt")}, {"content", "new"}});
  EXPECT_TRUE(fs::is_symlink(tmp / "link.txt"));
  EXPECT_EQ(read(tmp / "doc.txt"), "new");
  EXPECT_EQ(fs::status(tmp / "doc.txt").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Only doc.txt and link.txt remain in tmp.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 2);  // no temporary file
}

TEST_F(FileCommands, ExistsRemoveAndMkdir) {
  write(tmp / "tree/a/b/c.txt", "deep");
  write(tmp / "tree/top.txt", "top");
  write(tmp / "keep/precious.txt", "keep");
  write(tmp / "file.txt", "f");
  fs::create_directory_symlink(tmp / "keep", tmp / "link-to-keep");
  // A link to a name that does not exist.
  fs::create_symlink(tmp / "gone", tmp / "dangling");

  EXPECT_EQ(ok("native_exists", {{"path", p("file.txt")}}), true);
  EXPECT_EQ(ok("native_exists", {{"path", p("tree")}}), true);
  EXPECT_EQ(ok("native_exists", {{"path", p("nothing")}}), false);
  // fs::exists follows the link, so a dangling link reads as absent.
  EXPECT_EQ(ok("native_exists", {{"path", p("dangling")}}), false);

  // The loop covers an absent path (still a success), a file, a folder tree, a link to a folder
  // and a dangling link. symlink_status checks each entry itself, not what it points to.
  for (const char* rel : {"nothing", "file.txt", "tree", "link-to-keep", "dangling"}) {
    EXPECT_EQ(ok("native_remove", {{"path", p(rel)}}), nullptr) << rel;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / rel, ec))) << rel;
  }
  // Removing a link to a folder never touches the folder behind it.
  EXPECT_EQ(read(tmp / "keep/precious.txt"), "keep");

  EXPECT_EQ(ok("native_mkdir", {{"path", p("made/x/y")}}), nullptr);
  EXPECT_TRUE(fs::is_directory(tmp / "made/x/y"));
  // A second mkdir on an existing folder still succeeds.
  EXPECT_EQ(ok("native_mkdir", {{"path", p("made/x/y")}}), nullptr);
  write(tmp / "blocker", "file");
  // An existing file in the way, whether as the target or as a parent, gives the ENOTDIR text.
  EXPECT_EQ(error("native_mkdir", {{"path", p("blocker")}}), "创建目录失败: Not a directory");
  EXPECT_EQ(error("native_mkdir", {{"path", p("blocker/sub")}}), "创建目录失败: Not a directory");
}

// A path naming a link removes the link alone, however it is spelled; the
// folder behind it and its content stay.
TEST_F(FileCommands, RemovingALinkNeverReachesWhatItPointsTo) {
  write(tmp / "keep/precious.txt", "keep");
  write(tmp / "keep/sub/deeper.txt", "deeper");
  // "" is the bare name. The other spellings add trailing separators and "." components, which
  // without_trailing_dots strips before lstat.
  for (const char* spelling : {"", "/", "/.", "//", "/./", "//.//./"}) {
    SCOPED_TRACE(std::string("link") + spelling);
    // The link is recreated each round because the previous round removed it.
    fs::create_directory_symlink(tmp / "keep", tmp / "link");
    EXPECT_EQ(ok("native_remove", {{"path", p("link") + spelling}}), nullptr);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "link", ec)));
    EXPECT_EQ(read(tmp / "keep/precious.txt"), "keep");
    EXPECT_EQ(read(tmp / "keep/sub/deeper.txt"), "deeper");
  }
  // A folder spelled the same ways still goes with its content.
  write(tmp / "plain/a.txt", "a");
  // "plain/." is trimmed to plain, a real folder, which remove_all takes away together with a.txt.
  EXPECT_EQ(ok("native_remove", {{"path", p("plain") + "/."}}), nullptr);
  EXPECT_FALSE(fs::exists(tmp / "plain"));
}

// Copies replace the target in one step: a copy that cannot be finished (a
// full disk, here a file size limit) leaves the old target whole and no
// temporary file. Run in a child process, which the limit ends with.
TEST_F(FileCommands, ACopyThatFailsLeavesTheOldTarget) {
  // A 1 MiB source, far above the 64 KiB limit set below.
  write(tmp / "big.bin", std::string(1 << 20, 'n'));
  write(tmp / "target.bin", "old contents");
  // The threadsafe style runs this test again in a new process, so the child gets its own tmp from
  // SetUp.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto copy_at_the_limit = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit fails with EFBIG ("File too large") instead of
    // ending the process.
    const struct rlimit limit = {64 << 10, 64 << 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = host.call("native_copy_file", {{"src", p("big.bin")}, {"dst", p("target.bin")}});
    // Exactly two entries, big.bin and target.bin, means no temporary file was left behind.
    const auto left = std::distance(fs::directory_iterator(tmp), fs::directory_iterator());
    // This is printed for diagnosis only. The empty pattern makes EXPECT_EXIT judge by the exit
    // code alone.
    std::fprintf(stderr, "%s, %d entries\n", r.is_error() ? r.error_text().c_str() : "copied", int(left));
    const bool held = r.is_error() && r.error_text() == "复制文件失败: File too large" &&
                      read(tmp / "target.bin") == "old contents" && left == 2;
    fs::remove_all(tmp);  // the child's own folder (the test ran again in it)
    // std::exit skips TearDown, which is why the folder is removed by hand just above.
    std::exit(held ? 0 : 1);
  };
  EXPECT_EXIT(copy_at_the_limit(), ::testing::ExitedWithCode(0), "");
  // Without the limit the copy goes through and takes the source's mode.
  fs::permissions(tmp / "big.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(ok("native_copy_file", {{"src", p("big.bin")}, {"dst", p("target.bin")}}), nullptr);
  EXPECT_EQ(read(tmp / "target.bin"), std::string(1 << 20, 'n'));
  EXPECT_EQ(fs::status(tmp / "target.bin").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Names up to the file system's limit (255 bytes) can be written, copied and
// saved over: the temporary name does not grow with the target's.
TEST_F(FileCommands, LongestNamesCanBeWritten) {
  write(tmp / "src.txt", "copied");
  // These are the total name lengths, of which ".txt" takes 4 bytes.
  for (std::size_t length : {240u, 250u, 255u}) {
    SCOPED_TRACE(length);
    // For 255, this gives 251 'n' characters plus ".txt", exactly the 255-byte name limit.
    const std::string name(length - 4, 'n');
    const std::string target = p(name + ".txt");
    EXPECT_EQ(ok("native_save_text", {{"path", target}, {"content", "first"}}), nullptr);
    EXPECT_EQ(ok("native_save_text", {{"path", target}, {"content", "second"}}), nullptr);
    EXPECT_EQ(read(target), "second");
    EXPECT_EQ(ok("native_copy_file", {{"src", p("src.txt")}, {"dst", target}}), nullptr);
    EXPECT_EQ(read(target), "copied");
    EXPECT_EQ(ok("native_write_binary", {{"path", target}, {"data", {1, 2}}}), nullptr);
    EXPECT_EQ(read(target), std::string("\x01\x02"));
  }
  // src.txt plus the three targets.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 4);  // no temporary file
}

TEST_F(FileCommands, Listings) {
  write(tmp / "list/a.mp4", "a");
  write(tmp / "list/b.txt", "b");
  write(tmp / "list/sub/inner.txt", "nested, not listed");
  fs::create_directories(tmp / "list/other");
  // A link to a regular file.
  fs::create_symlink(tmp / "list/a.mp4", tmp / "list/link.mp4");
  // The 0xff byte makes this name invalid UTF-8, so listings skip it.
  write(tmp / "list/bad-\xff.txt", "name is not UTF-8");

  using Names = std::set<std::string>;
  // link.mp4 is listed as a file because kinds are judged following links. sub/inner.txt is absent
  // because listings do not recurse.
  EXPECT_EQ(as_set(ok("native_read_dir", {{"path", p("list")}})), (Names{"a.mp4", "b.txt", "sub", "other", "link.mp4"}));
  EXPECT_EQ(as_set(ok("native_read_files", {{"path", p("list")}})), (Names{"a.mp4", "b.txt", "link.mp4"}));
  EXPECT_EQ(as_set(ok("native_read_directories", {{"path", p("list")}})), (Names{"sub", "other"}));
  // An empty folder answers an empty array.
  EXPECT_EQ(ok("native_read_dir", {{"path", p("list/other")}}), Json::array());

  write(tmp / "plain", "file");
  for (const char* command : {"native_read_dir", "native_read_files", "native_read_directories"}) {
    EXPECT_EQ(error(command, {{"path", p("missing")}}), "读取目录失败: No such file or directory");
    // A file given as the folder fails when the directory iterator is opened, with ENOTDIR.
    EXPECT_EQ(error(command, {{"path", p("plain")}}), "读取目录失败: Not a directory");
  }
}

TEST_F(FileCommands, PathsSizesMetadataAndFingerprint) {
  // A root and an empty path have no parent (null), and a bare name has the empty parent.
  EXPECT_EQ(ok("native_get_parent", {{"path", "/"}}), nullptr);
  EXPECT_EQ(ok("native_get_parent", {{"path", ""}}), nullptr);
  EXPECT_EQ(ok("native_get_parent", {{"path", "video.mp4"}}), "");
  EXPECT_EQ(ok("native_get_parent", {{"path", "/media/clips/video.mp4"}}), "/media/clips");

  struct Join {
    const char *base, *sub, *joined;
  } joins[] = {
      {"/media", "a.mp4", "/media/a.mp4"}, {"/media/", "a.mp4", "/media/a.mp4"}, {"/media", "/abs/b.mp4", "/abs/b.mp4"},
      {"", "a.mp4", "a.mp4"},              {"/media", "", "/media/"},            {"rel", "x/y", "rel/x/y"},
  };
  // An empty base yields sub unchanged, and a base with a trailing separator gets no second one.
  for (const auto& j : joins) EXPECT_EQ(ok("native_join_path", {{"base", j.base}, {"sub", j.sub}}), j.joined);

  write(tmp / "a.mp4", std::string(100, 'v'));
  // stderr is captured to show that the missing path below logs nothing.
  testing::internal::CaptureStderr();
  EXPECT_EQ(ok("native_get_file_size", {{"path", p("a.mp4")}}), 100);
  EXPECT_EQ(ok("native_get_file_size", {{"path", p("missing.mp4")}}), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // a missing path is not worth a message

  // For a missing file, name and path_extension come from the text alone, size is 0 and the type
  // is unrecognised.
  EXPECT_EQ(ok("native_get_file_metadata", {{"path", p("missing/clip.MOV")}}),
            (Json{{"name", "clip.MOV"}, {"size", 0}, {"mime", "application/octet-stream"}, {"extension", ""},
                  {"path_extension", "MOV"}}));
  // 16 header bytes plus 56 zeros make 72 bytes. The type is recognised from the content even
  // though the name says .dat.
  write(tmp / "picture.dat", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16) + std::string(56, '\0'));
  EXPECT_EQ(ok("native_get_file_metadata", {{"path", p("picture.dat")}}),
            (Json{{"name", "picture.dat"}, {"size", 72}, {"mime", "image/png"}, {"extension", "png"},
                  {"path_extension", "dat"}}));

  Json hash = ok("native_get_file_hash", {{"path", p("a.mp4")}});
  EXPECT_EQ(hash.size(), 2u);
  EXPECT_EQ(hash["hash_key"], "a.mp4-100");
  // hash_id is "100-" followed by the first 16 hex digits of the digest.
  EXPECT_EQ(hash["hash_id"].get<std::string>().size(), std::string("100-").size() + 16);
  // A missing file is an error here, unlike the -1 that the size command answers.
  EXPECT_EQ(error("native_get_file_hash", {{"path", p("missing.mp4")}}), "文件不存在");
}

TEST_F(FileCommands, ShowInExplorerFailures) {
  EXPECT_EQ(error("native_show_in_explorer", {{"path", p("missing")}}), "路径不存在");

  // No session bus and no helper on PATH: the start failure is the answer.
  const auto saved_path = platform::get_env("PATH");
  // PATH and the bus address are saved first and restored before the check, so a failed
  // expectation leaves the environment as it was.
  const auto saved_bus = platform::get_env("DBUS_SESSION_BUS_ADDRESS");
  fs::create_directories(tmp / "empty-bin");
  platform::set_env("PATH", (tmp / "empty-bin").string());
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string text = error("native_show_in_explorer", {{"path", tmp.string()}});
  platform::set_env("PATH", saved_path.value_or(""));
  if (saved_bus) platform::set_env("DBUS_SESSION_BUS_ADDRESS", *saved_bus);
  // The failed helper start surfaces as the bare system message, with no phrase in front.
  EXPECT_EQ(text, "No such file or directory");
}

TEST_F(FileCommands, ArgumentErrorsRunNothing) {
  write(tmp / "src.txt", "x");
  // The cases cover missing keys, wrong JSON types, a key name that differs only in case, and byte
  // data out of range or given as a string. A null error means only the prefix of the text is
  // checked.
  struct Case {
    const char* command;
    Json args;
    const char* error;
  } cases[] = {
      {"native_copy_file", {{"src", p("src.txt")}}, "command native_copy_file missing required key dst"},
      {"native_move_file", {{"dst", p("moved.txt")}}, "command native_move_file missing required key src"},
      {"native_exists", {{"path", 5}}, "invalid args `path` for command `native_exists`: invalid type: integer `5`, expected a string"},
      {"native_join_path", {{"base", "a"}}, "command native_join_path missing required key sub"},
      {"native_save_text", {{"path", p("t.txt")}, {"content", Json::array()}},
       "invalid args `content` for command `native_save_text`: invalid type: sequence, expected a string"},
      {"native_write_binary", {{"path", p("b.bin")}, {"data", {1, 256}}}, nullptr},
      {"native_write_binary", {{"path", p("b.bin")}, {"data", "AAEC"}}, nullptr},
      {"native_write_binary", {{"path", p("b.bin")}, {"data", {1}}, {"scratch", "yes"}},
       "invalid args `scratch` for command `native_write_binary`: invalid type: string \"yes\", expected a boolean"},
      {"native_read_text", {{"Path", p("src.txt")}}, "command native_read_text missing required key path"},
  };
  // Afterwards only src.txt is left in tmp, which shows that no handler ran.
  for (const auto& c : cases) {
    const std::string text = error(c.command, c.args);
    if (c.error) {
      EXPECT_EQ(text, c.error);
    } else {
      EXPECT_TRUE(text.starts_with("invalid args `data` for command `native_write_binary`: ")) << text;
    }
  }
  // Nothing was copied, moved or written.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1);
}
