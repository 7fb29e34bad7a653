/*
 * Builds a listing for an absolute folder path: the path is normalized lexically and checked with
 * stat, then read with readdir. Each entry is examined with fstatat relative to the open folder,
 * and the result is sorted with folders first.
 */
#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file.hpp"

namespace fennlow::platform {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::error_code(err, std::system_category()).message(); }

}  // namespace

Result<FolderListing> list_folder(const std::string& path) {
  if (has_nul(path)) return Error{"路径包含空字符"};
  if (path.empty() || path.front() != '/') return Error{"需要绝对路径: " + path};
  const fs::path folder = fs::path(path).lexically_normal();
  std::string text = folder.string();
  // lexically_normal keeps a trailing separator, as in /home/a/ from /home/a/b/.., so it is cut
  // except for the root "/".
  if (text.size() > 1 && text.back() == '/') text.pop_back();

  struct stat st {};
  if (::stat(text.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return Error{"文件夹不存在: " + text};
    return Error{"无法读取文件夹: " + os_error(err)};
  }
  if (!S_ISDIR(st.st_mode)) return Error{"不是文件夹: " + text};

  DIR* dir = ::opendir(text.c_str());
  if (!dir) return Error{"无法读取文件夹: " + os_error(errno)};
  FolderListing out;
  out.path = text;
  if (text != "/") out.parent = fs::path(text).parent_path().string();
  for (;;) {
    // readdir returns null both at the end and on error, so errno is cleared first and checked
    // after a null result to tell the two apart.
    errno = 0;
    dirent* e = ::readdir(dir);
    if (!e) {
      const int err = errno;
      if (err != 0) {
        ::closedir(dir);
        return Error{"无法读取文件夹: " + os_error(err)};
      }
      break;
    }
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = name;
    struct stat es {};
    // Flags 0 follow links; when fstatat fails, as for a broken link or an entry removed
    // meanwhile, the entry keeps its defaults: a file of size 0.
    if (::fstatat(::dirfd(dir), e->d_name, &es, 0) == 0) {
      entry.directory = S_ISDIR(es.st_mode);
      if (S_ISREG(es.st_mode)) entry.size = static_cast<std::uint64_t>(es.st_size);
    }
    out.entries.push_back(std::move(entry));
  }
  ::closedir(dir);
  std::sort(out.entries.begin(), out.entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    if (a.directory != b.directory) return a.directory;
    return a.name < b.name;
  });
  return out;
}

}  // namespace fennlow::platform
