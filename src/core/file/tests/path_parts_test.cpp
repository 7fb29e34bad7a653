/*
 * Table-driven checks of file_name, path_extension and parent_of over the same paths, covering
 * roots, repeated and trailing slashes, dot components, hidden files and non-ASCII names.
 */
#include <gtest/gtest.h>

#include "core/file/path_parts.hpp"

using namespace fennlow::file;

TEST(PathParts, NameExtensionAndParent) {
  // A trailing slash or a trailing /. is dropped before naming, but .. is kept unresolved, so a/..
  // has an empty name and parent a. A leading dot is not an extension, and a trailing dot gives
  // none. Only the last dot counts, and case is kept. Roots and the empty path have no parent,
  // while a bare name has the empty parent.
  struct Case {
    const char* path;
    const char* name;
    const char* ext;
    const char* parent;  // nullptr: no parent
  } cases[] = {
      {"", "", "", nullptr},
      {"/", "", "", nullptr},
      {"//", "", "", nullptr},
      {"/.", "", "", nullptr},
      {"video.mp4", "video.mp4", "mp4", ""},
      {"/a", "a", "", "/"},
      {"/a/b.mp4", "b.mp4", "mp4", "/a"},
      {"a/b/", "b", "", "a"},
      {"a//b", "b", "", "a"},
      {"a/./", "a", "", ""},
      {"./a", "a", "", "."},
      {"a/..", "", "", "a"},
      {".bashrc", ".bashrc", "", ""},
      {"dir/.hidden.txt", ".hidden.txt", "txt", "dir"},
      {"archive.tar.gz", "archive.tar.gz", "gz", ""},
      {"name.", "name.", "", ""},
      {"/视频/剪辑.MP4", "剪辑.MP4", "MP4", "/视频"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_name(c.path), c.name) << c.path;
    EXPECT_EQ(path_extension(c.path), c.ext) << c.path;
    auto parent = parent_of(c.path);
    if (c.parent == nullptr) {
      // value_or prints the unexpected parent, if there is one, next to the path.
      EXPECT_FALSE(parent.has_value()) << c.path << " -> " << parent.value_or("");
    } else {
      EXPECT_EQ(parent, std::optional<std::string>(c.parent)) << c.path;
    }
  }
}
