/*
 * Tests list_folder on a scratch folder holding two folders, two files, a link to a folder and a
 * dangling link. Entries come back folders first, then the other entries, each group in name
 * order. A followed link counts as the kind it points to. The path is given with "." and ".."
 * parts and a trailing slash, yet is reported plainly. Bad inputs are checked by the start of
 * their error text.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/folder_listing.hpp"

namespace fs = std::filesystem;
using fennlow::platform::list_folder;

TEST(FolderListing, FoldersFirstByNameLinksFollowedSizesOfFiles) {
  const fs::path dir = fs::temp_directory_path() / ("fennlow-listing-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "b folder");
  fs::create_directories(dir / "A");
  std::ofstream(dir / "z.mp4") << "12345";
  std::ofstream(dir / "a b.txt") << "";
  fs::create_directory_symlink(dir / "A", dir / "link to A");
  fs::create_symlink(dir / "missing", dir / "broken");

  // A path with "." and ".." parts and a trailing slash names the same folder.
  auto listed = list_folder((dir / "A" / ".." / "." ).string() + "/");
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->path, dir.string());
  EXPECT_EQ(listed->parent, dir.parent_path().string());
  std::vector<std::string> names;
  // Each entry is rendered as its name plus "/" for a folder or ":" and its size, so one
  // comparison checks order, kind and size together; the dangling "broken" link shows as a
  // non-folder of size 0.
  for (const auto& e : listed->entries) names.push_back(e.name + (e.directory ? "/" : ":" + std::to_string(e.size)));
  EXPECT_EQ(names, (std::vector<std::string>{"A/", "b folder/", "link to A/", "a b.txt:0", "broken:0", "z.mp4:5"}));

  auto root = list_folder("/");
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(root->path, "/");
  // The root has no parent, which is reported as an empty string.
  EXPECT_EQ(root->parent, "");
  fs::remove_all(dir);
}

TEST(FolderListing, BadPathsAreClearErrors) {
  const struct {
    std::string path;
    std::string error_start;
  } cases[] = {
      {"", "需要绝对路径"},
      {"relative/dir", "需要绝对路径"},
      {std::string("/tmp\0/x", 7), "路径包含空字符"},
      {"/no/such/folder/fennlow", "文件夹不存在"},
      {"/etc/hostname", "不是文件夹"},
  };
  for (const auto& c : cases) {
    auto listed = list_folder(c.path);
    ASSERT_FALSE(listed) << c.path;
    // rfind with position 0 matches only at the start, so any detail after the expected text may
    // vary.
    EXPECT_EQ(listed.error().rfind(c.error_start, 0), 0u) << c.path << " -> " << listed.error();
  }
}
