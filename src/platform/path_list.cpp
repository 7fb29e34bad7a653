/*
 * Converts between PATH-style strings and entry lists in POSIX or Windows syntax, and uses both to
 * put a directory at the front of the process PATH through get_env and set_env.
 */
#include "platform/path_list.hpp"

#include "platform/env.hpp"

namespace fennlow::platform {

namespace {
char separator_of(PathListStyle style) { return style == PathListStyle::Windows ? ';' : ':'; }
}  // namespace

std::vector<std::string> split_path_entries(const std::string& value, PathListStyle style) {
  const char sep = separator_of(style);
  std::vector<std::string> out;
  std::string current;
  bool quoted = false;
  for (char c : value) {
    // In Windows style a quote is never kept: "C:\a;b";D: splits into C:\a;b and D:. A trailing
    // separator gives a final empty entry.
    if (style == PathListStyle::Windows && c == '"') {
      quoted = !quoted;
    } else if (c == sep && !quoted) {
      out.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  out.push_back(std::move(current));
  return out;
}

Result<std::string> join_path_entries(const std::vector<std::string>& entries, PathListStyle style) {
  const char sep = separator_of(style);
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& e = entries[i];
    if (i > 0) out.push_back(sep);
    if (style == PathListStyle::Windows) {
      if (e.find('"') != std::string::npos) return Error{"path entry contains '\"': " + e};
      // Quotes are added only when needed, so splitting the joined list gives the same entries
      // back.
      if (e.find(sep) != std::string::npos) {
        out += '"' + e + '"';
        continue;
      }
    } else if (e.find(sep) != std::string::npos) {
      return Error{"path entry contains separator character ':': " + e};
    }
    out += e;
  }
  return out;
}

Result<PrependOutcome> prepend_to_process_path(const std::string& dir) {
  auto current = get_env("PATH");
  if (!current) return PrependOutcome::PathUnset;
  std::vector<std::string> entries;
  // An empty PATH has no entries (not one empty entry).
  if (!current->empty()) entries = split_path_entries(*current, kNativePathListStyle);
  // The directory is added even when PATH already lists it; a joining error returns before
  // set_env, leaving PATH as it was.
  entries.insert(entries.begin(), dir);
  auto joined = join_path_entries(entries, kNativePathListStyle);
  if (!joined) return Error{joined.error()};
  set_env("PATH", *joined);
  return PrependOutcome::Done;
}

}  // namespace fennlow::platform
