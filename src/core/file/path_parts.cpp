/*
 * Plain text operations on '/'-separated paths that never touch the file system. trim_tail first
 * normalises the end, then file_name and parent_of cut at the last separator.
 */
#include "core/file/path_parts.hpp"

namespace fennlow::file {

namespace {

constexpr char kSep = '/';

// Drops trailing separators and trailing "." components, keeping a leading
// root separator.
std::string_view trim_tail(std::string_view p) {
  // For "a/b//./" the loop drops "/", then ".", then the two separators, giving "a/b". Both "/"
  // and "/." end as "/" because one character always stays.
  for (;;) {
    if (p.size() > 1 && p.back() == kSep) {
      p.remove_suffix(1);
    } else if (p.size() >= 2 && p.ends_with("/.")) {
      p.remove_suffix(1);
    } else {
      return p;
    }
  }
}

bool is_root(std::string_view p) { return !p.empty() && p.find_first_not_of(kSep) == std::string_view::npos; }

}  // namespace

std::string file_name(std::string_view path) {
  std::string_view p = trim_tail(path);
  if (p.empty() || is_root(p)) return {};
  auto slash = p.rfind(kSep);
  std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // This is why "a/.." has no name, and its path_extension is "" too.
  if (name == "." || name == "..") return {};
  return std::string(name);
}

std::string path_extension(std::string_view path) {
  std::string name = file_name(path);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::optional<std::string> parent_of(std::string_view path) {
  std::string_view p = trim_tail(path);
  if (p.empty() || is_root(p)) return std::nullopt;
  auto slash = p.rfind(kSep);
  if (slash == std::string_view::npos) return std::string();
  // "/media/clips/video.mp4" cuts to "/media/clips/", which trims to "/media/clips". "/v.mp4"
  // gives "/".
  std::string_view parent = trim_tail(p.substr(0, slash + 1));
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

}  // namespace fennlow::file
