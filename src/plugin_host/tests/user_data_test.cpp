/*
 * Points XDG_DATA_HOME at a scratch folder to check that user_data_dir builds and creates its
 * path, accepts an existing folder, and reports an error when a plain file blocks creation. The
 * variable is restored or unset afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/env.hpp"
#include "plugin_host/user_data.hpp"

namespace fs = std::filesystem;
using namespace fennlow;

TEST(UserData, FolderUnderAppDataIsCreatedOrReported) {
  fs::path root = fs::temp_directory_path() / "fennlow_user_data_test";
  fs::remove_all(root);
  fs::create_directories(root);
  auto saved = platform::get_env("XDG_DATA_HOME");

  platform::set_env("XDG_DATA_HOME", (root / "data").string());
  auto dir = plugin_host::user_data_dir();
  ASSERT_TRUE(dir) << dir.error();
  // The expected path shows the app-data folder as XDG_DATA_HOME joined with the program's id.
  EXPECT_EQ(*dir, (root / "data" / "com.fennlow.video" / "UserData").string());
  EXPECT_TRUE(fs::is_directory(*dir));
  EXPECT_TRUE(plugin_host::user_data_dir());  // an existing folder is fine

  // A plain file where the app-data folder should be.
  std::ofstream(root / "blocked") << "x";
  platform::set_env("XDG_DATA_HOME", (root / "blocked").string());
  auto blocked = plugin_host::user_data_dir();
  ASSERT_FALSE(blocked);
  // Only the error's start is fixed; the OS text after it varies.
  EXPECT_EQ(blocked.error().rfind("无法创建目录: ", 0), 0u) << blocked.error();

  if (saved) platform::set_env("XDG_DATA_HOME", *saved); else unsetenv("XDG_DATA_HOME");
  fs::remove_all(root);
}
