// The entries of one folder, for a file chooser drawn by the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

struct FolderEntry {
  std::string name;
  bool directory = false;  // following links: a link to a folder is a folder
  std::uint64_t size = 0;  // files only
};

struct FolderListing {
  std::string path;    // the folder, absolute and without "." or ".." parts
  std::string parent;  // empty at the root
  std::vector<FolderEntry> entries;  // folders first, then files, each by name
};

// Lists `path`, which must be an absolute path to a folder. The entries
// "." and ".." are left out; an entry that vanishes while being listed, or a
// broken link, is listed as a file of size 0. Errors: a relative path or one
// with a NUL byte, a path that is missing or not a folder, and the system's
// text when the folder cannot be read.
Result<FolderListing> list_folder(const std::string& path);

}  // namespace fennlow::platform
