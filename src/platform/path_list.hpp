// Reading and writing PATH-style directory lists in either platform's
// syntax, and putting a directory in front of the process PATH.
//
//   Posix    entries separated by ':'; an entry containing ':' cannot be
//            written at all.
//   Windows  entries separated by ';'; an entry containing ';' is written
//            in double quotes, and an entry containing '"' cannot be written.
//
// Both syntaxes are always compiled so either can be tested anywhere;
// kNativePathListStyle is the one the running system uses.
#pragma once

#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

enum class PathListStyle { Posix, Windows };

#ifdef _WIN32
inline constexpr PathListStyle kNativePathListStyle = PathListStyle::Windows;
#else
inline constexpr PathListStyle kNativePathListStyle = PathListStyle::Posix;
#endif

// Splits a list into its entries. Empty entries are kept, so that joining
// the result gives the same list back. Windows: '"' toggles quoting and is
// dropped; a separator inside quotes belongs to the entry.
std::vector<std::string> split_path_entries(const std::string& value, PathListStyle style);

// Joins entries into one list. Fails when an entry cannot be represented in
// `style`.
Result<std::string> join_path_entries(const std::vector<std::string>& entries, PathListStyle style);

enum class PrependOutcome {
  Done,       // PATH now starts with the directory
  PathUnset,  // PATH is not set: nothing changed
};

// Inserts `dir` as the first entry of the process PATH (native syntax).
// Children started afterwards inherit the new value. Fails, changing
// nothing, when the new list cannot be written.
Result<PrependOutcome> prepend_to_process_path(const std::string& dir);

}  // namespace fennlow::platform
