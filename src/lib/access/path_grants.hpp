// Which local files the page may load through /local: what the person has
// handed to the program (files and folders picked in a dialog or dropped on
// the window, the media a project they opened names) and the program's own
// folders (the work directory, its data and cache folders, its resources).
//
// Paths are compared after resolving links, so a link inside a granted
// folder does not reach outside it. Explicit grants are kept in a file and
// come back at the next start (the most recent ones, up to a bound); the
// program's own folders are asked for at every check, as the work directory
// can change.
#pragma once

#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow {

class PathGrants {
 public:
  using Roots = std::function<std::vector<std::filesystem::path>()>;

  // `store`: the file explicit grants persist in (empty: memory only).
  // `own_folders`: the program's folders, always granted.
  PathGrants(std::filesystem::path store, Roots own_folders, std::size_t max_grants = 4000);

  // Grants each path: a file, or a folder with everything below it. Empty
  // texts and texts with NUL are skipped.
  void grant(const std::vector<std::string>& paths);

  // Succeeds when `path` lies in a granted file or folder; the error says
  // why it may not be served.
  Result<void> check(const std::string& path) const;
  bool granted(const std::string& path) const { return check(path).ok(); }

  // The explicit grants, oldest first.
  std::vector<std::string> explicit_grants() const;

 private:
  void load();
  void save() const;

  std::filesystem::path store_;
  Roots own_folders_;
  std::size_t max_grants_;
  mutable std::mutex mu_;
  std::deque<std::string> order_;
  std::set<std::string> set_;
};

}  // namespace fennlow
