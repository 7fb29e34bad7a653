// The private environment through the real commands: the user root, the
// background unpack of the built archive, the ready marker, and what happens
// with a missing, slow or hostile archive.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "python/extension/archive.hpp"
#include "fixture.hpp"

namespace fennlow::python::testing {
namespace {

// Turns a command result into a string, so a command that unexpectedly succeeds still yields a
// value that EXPECT_EQ can compare and print as "(no error)".
std::string error_of(const CommandResult& r) { return r.is_error() ? r.error_text() : "(no error)"; }

// A zip made from a JSON list of entries (see data/make_zip.py).
void make_zip(const fs::path& out, const Json& entries) {
  // Creates the parent folder first, so callers can name a zip inside a scratch folder that does
  // not exist yet.
  fs::create_directories(out.parent_path());
  // The entry list is passed to the script as a single command-line argument holding its JSON
  // text.
  run_python({test_data("make_zip.py").string(), out.string(), entries.dump()});
}

// Copies test_settings with only resource_dir changed, so each test can point the host at a
// scratch folder that it fills, or leaves empty, itself.
Settings resources_at(const fs::path& dir) {
  Settings settings = test_settings();
  settings.resource_dir = dir;
  return settings;
}

TEST(PythonEnv, WithoutWorkDirectory) {
  // With an empty work directory the user root answers an empty string rather than an error.
  // Status and nodes path answer the workspace-unset error, and init succeeds with a null result.
  set_work_dir("");
  Host host;
  auto root = host.call("get_python_user_root");
  ASSERT_FALSE(root.is_error());
  EXPECT_EQ(root.json(), "");
  EXPECT_EQ(error_of(host.call("check_python_env_status")), "工作空间未设置");
  EXPECT_EQ(error_of(host.call("get_python_nodes_path")), "工作空间未设置");
  auto init = host.call("init_extension_env");
  ASSERT_FALSE(init.is_error());
  EXPECT_TRUE(init.json().is_null());
}

TEST(PythonEnv, UnpacksTheBuiltArchiveAndWritesTheMarkerLast) {
  fs::path work = scratch("unpack");
  set_work_dir(work.string());
  Host host;
  fs::path root = work / "python";
  EXPECT_EQ(host.call("get_python_user_root").json(), root.string());
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  // init returns before the unpack ends, and wait_idle blocks until the provisioner's background
  // work is done. The wait here is up to 60 s because the real built archive is unpacked.
  ASSERT_TRUE(host.manager->provisioner().wait_idle(60s));
  for (const char* dir : {"fennlow_nodes", "models", "python_env", "temp"}) EXPECT_TRUE(fs::is_directory(root / dir)) << dir;
  auto status = host.call("check_python_env_status");
  ASSERT_FALSE(status.is_error()) << status.error_text();
  EXPECT_EQ(status.json(), true);
  EXPECT_EQ(read_text(root / "python_env" / "env_ready.txt"), "ready");
  // The unpacked interpreter is a symlink, so links stored in the archive are recreated as links.
  EXPECT_TRUE(fs::is_symlink(root / "python_env" / "bin" / "python3"));
  // The page hears that the unpack ended instead of asking.
  EXPECT_EQ(host.events->of("python-env-unpacked"), (std::vector<Json>{Json{{"ok", true}}}));
  EXPECT_EQ(host.call("get_python_nodes_path").json(), (root / "fennlow_nodes").string());

  // With the marker present nothing is unpacked again, even over damage.
  write_text(root / "python_env" / "damage.txt", "x");
  // With env_ready.txt present, a second init leaves python_env untouched, which is why damage.txt
  // survives.
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  ASSERT_TRUE(host.manager->provisioner().wait_idle(10s));
  EXPECT_TRUE(fs::exists(root / "python_env" / "damage.txt"));
}

TEST(PythonEnv, MissingArchiveIsReportedUntilTheNextInit) {
  fs::path work = scratch("missing");
  fs::path resources = scratch("res");
  set_work_dir(work.string());
  Host host(resources_at(resources));
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  ASSERT_TRUE(host.manager->provisioner().wait_idle(10s));
  // The expected error names the one path searched, resources/python/python_env.zip.
  const std::string missing =
      "未找到 Python 环境压缩包 (搜索路径: " + (resources / "python" / "python_env.zip").string() + ")";
  EXPECT_EQ(error_of(host.call("check_python_env_status")), missing);
  EXPECT_EQ(host.events->of("python-env-unpacked"), std::vector<Json>{Json({{"ok", false}, {"error", missing}})});
  // After the failed lookup the env folder exists but is empty, and no marker is written.
  EXPECT_TRUE(fs::is_directory(work / "python" / "python_env"));
  EXPECT_TRUE(fs::is_empty(work / "python" / "python_env"));

  // A partial folder is replaced by the next init; <dir>/python serves when
  // <dir>/resources/python does not exist.
  write_text(work / "python" / "python_env" / "partial.txt", "x");
  // Only resources/python exists here, not resources/resources/python, so this archive is found at
  // the fallback location.
  make_zip(resources / "python" / "python_env.zip", Json::array({{{"name", "bin/python3"}, {"data", "#"}}}));
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  ASSERT_TRUE(host.manager->provisioner().wait_idle(10s));
  EXPECT_EQ(host.call("check_python_env_status").json(), true);
  // The leftover partial.txt is gone, so this init cleared the folder before extracting.
  EXPECT_FALSE(fs::exists(work / "python" / "python_env" / "partial.txt"));
  EXPECT_TRUE(fs::exists(work / "python" / "python_env" / "bin" / "python3"));
}

TEST(PythonEnv, SecondInitDuringAnUnpackLeavesTheFolderAlone) {
  fs::path work = scratch("slow");
  fs::path resources = scratch("res");
  // This is the preferred location, resources/resources/python, which the other tests leave
  // absent.
  fs::path zip = resources / "resources" / "python" / "python_env.zip";
  fs::create_directories(zip.parent_path());
  // The real archive bytes are built separately so the test can feed them through the pipe later.
  fs::path content = scratch("content") / "small.zip";
  make_zip(content, Json::array({{{"name", "lib/a.txt"}, {"data", "a"}}}));
  // The archive is a pipe: the unpack waits on it until the test writes.
  ASSERT_EQ(::mkfifo(zip.c_str(), 0600), 0);
  set_work_dir(work.string());
  Host host(resources_at(resources));

  ASSERT_FALSE(host.call("init_extension_env").is_error());
  fs::path env = work / "python" / "python_env";
  // Polls for up to 200 x 10 ms = 2 s for the unpack to create the env folder. The extra 300 ms
  // lets it clear the folder and block on the pipe, so the file written next is not wiped.
  for (int i = 0; i < 200 && !fs::exists(env); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(300ms);
  write_text(env / "being_filled.txt", "x");
  // While the unpack is blocked there is no marker, so status answers false rather than an error.
  EXPECT_EQ(host.call("check_python_env_status").json(), false);
  // A second init while the unpack runs must neither clear the folder nor start another unpack.
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  EXPECT_TRUE(fs::exists(env / "being_filled.txt"));

  // Opening the pipe for writing releases the unpack's blocked read, and closing it gives end of
  // file.
  int fd = ::open(zip.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  std::string bytes = read_text(content);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
  ASSERT_TRUE(host.manager->provisioner().wait_idle(10s));
  EXPECT_EQ(host.call("check_python_env_status").json(), true);
  EXPECT_EQ(read_text(env / "lib" / "a.txt"), "a");
  // The file written during the unpack is still there, so extraction adds entries without clearing
  // again.
  EXPECT_TRUE(fs::exists(env / "being_filled.txt"));
}

TEST(PythonEnv, HostileArchivesWriteNothingOutside) {
  fs::path base = scratch("hostile");
  fs::path outside = base / "outside";
  struct Case {
    const char* label;
    Json entries;
  };
  // Each entry list tries to put a file outside target: through ".." parts, an absolute name, or a
  // link entry followed by a file beneath that link.
  std::vector<Case> cases = {
      {"parent", Json::array({{{"name", "../escape.txt"}}})},
      {"nested parent", Json::array({{{"name", "a/../../escape.txt"}}})},
      {"absolute", Json::array({{{"name", (outside / "abs.txt").string()}}})},
      {"through an absolute link",
       Json::array({{{"name", "link"}, {"link", outside.string()}}, {{"name", "link/pwned.txt"}}})},
      {"through a relative link", Json::array({{{"name", "up"}, {"link", ".."}}, {{"name", "up/escape.txt"}}})},
  };
  for (const auto& c : cases) {
    // The target is reset each round so leftovers from one case cannot affect the next.
    fs::remove_all(base / "target");
    fs::create_directories(base / "target");
    fs::create_directories(outside);
    make_zip(base / "zips" / "hostile.zip", c.entries);
    // Calls extract_zip directly, without the host, to check the extractor on its own.
    auto r = extract_zip(base / "zips" / "hostile.zip", base / "target");
    EXPECT_FALSE(r.ok()) << c.label;
    EXPECT_TRUE(fs::is_empty(outside)) << c.label;
    EXPECT_FALSE(fs::exists(base / "escape.txt")) << c.label;
    EXPECT_FALSE(fs::exists(base / "target" / "escape.txt")) << c.label;
  }

  // Through the commands: the failure is what the status answers.
  fs::path work = scratch("hostile-work");
  fs::path resources = scratch("res");
  // A one-entry archive at the fallback location makes the failure reach the commands.
  make_zip(resources / "python" / "python_env.zip", Json::array({{{"name", "../escape.txt"}}}));
  set_work_dir(work.string());
  Host host(resources_at(resources));
  ASSERT_FALSE(host.call("init_extension_env").is_error());
  ASSERT_TRUE(host.manager->provisioner().wait_idle(10s));
  // The status error wraps the extractor's message, which names the offending entry as written in
  // the archive.
  EXPECT_EQ(error_of(host.call("check_python_env_status")), "解压失败: 非法的压缩包条目: ../escape.txt");
  EXPECT_FALSE(fs::exists(work / "python" / "escape.txt"));
  // No marker is written after a failed extraction, so the next init will try again.
  EXPECT_FALSE(fs::exists(work / "python" / "python_env" / "env_ready.txt"));
}

}  // namespace
}  // namespace fennlow::python::testing
