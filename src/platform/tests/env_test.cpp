/*
 * Tests the environment and path helpers against real process state: PATH splitting, executable
 * lookup over a temporary PATH, the data folder chosen from XDG_DATA_HOME, and the folder holding
 * the running test binary. Tests that change variables restore the saved values afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/env.hpp"
#include "platform/paths.hpp"

using namespace fennlow::platform;
namespace fs = std::filesystem;

TEST(Env, SplitPathListDropsEmptyEntries) {
  EXPECT_EQ(split_path_list("/a::/b c:"), (std::vector<std::string>{"/a", "/b c"}));
  EXPECT_TRUE(split_path_list("").empty());
}

TEST(Env, FindExecutableNeedsTheExecuteBit) {
  fs::path dir = fs::temp_directory_path() / "fennlow_env_test";
  fs::remove_all(dir);
  fs::create_directories(dir / "first");
  fs::create_directories(dir / "second");
  std::ofstream(dir / "first" / "tool") << "#!/bin/sh\n";  // not executable
  std::ofstream(dir / "second" / "tool") << "#!/bin/sh\n";
  // Only the second tool gets execute bits, so the lookup has to skip the first match on PATH.
  fs::permissions(dir / "second" / "tool", fs::perms::owner_all);
  auto saved = get_env("PATH");
  set_env("PATH", (dir / "first").string() + ":" + (dir / "second").string());
  auto found = find_executable("tool");
  set_env("PATH", saved.value_or(""));
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "second" / "tool");
  fs::remove_all(dir);
}

TEST(Paths, DataDirFollowsXdgDataHome) {
  auto saved = get_env("XDG_DATA_HOME");
  set_env("XDG_DATA_HOME", "/tmp/xdg-data");
  EXPECT_EQ(app_data_dir(), fs::path("/tmp/xdg-data/com.fennlow.video"));
  // A relative XDG_DATA_HOME is not used; the folder falls back to .local/share under the home
  // folder.
  set_env("XDG_DATA_HOME", "relative/ignored");
  auto home = home_dir();
  ASSERT_TRUE(home);
  EXPECT_EQ(app_data_dir(), *home / ".local/share/com.fennlow.video");
  if (saved) set_env("XDG_DATA_HOME", *saved); else unsetenv("XDG_DATA_HOME");
}

TEST(Paths, ExecutableDirIsTheTestBinaryFolder) {
  auto dir = executable_dir();
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_TRUE(fs::exists(*dir / "test_platform"));
}
