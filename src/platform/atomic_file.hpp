// Replacing a file's contents so that a crash, a kill or a full disk never
// leaves it truncated: the new contents go to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the target.
//
//   - The target keeps its permission bits (and owner, where allowed).
//   - A target that is a symbolic link stays a link: the file it points to
//     (followed to the end of a chain) is the one replaced.
//   - Anything but a regular file is refused ("Is a directory", "not a
//     regular file" for a pipe or device), as is a path with a NUL
//     (platform/file.hpp).
//   - On failure the old file is untouched and no temporary file remains.
//
// Temporary files are named ".<name>.fennlow-<pid>-<n>.tmp". When a journal
// folder is set, each write records its temporary file there until it is
// done, so one left behind by a killed process is found and removed at the
// next start-up (`clean_stale_temp_files`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

struct ReplaceHooks {
  // Runs after the data is on the disk and before the rename; an error
  // aborts the write (tests inject failures and kills here).
  std::function<Result<void>(const std::string& temp_path)> before_rename;
};

// The error is the system's message (or one of platform/file.hpp's).
Result<void> replace_file(const std::string& path, const void* data, std::size_t size,
                             const ReplaceHooks* hooks = nullptr);

// Where writes record their temporary files (normally <app data>/pending-writes).
// Empty: no journal.
void set_pending_write_journal(const std::filesystem::path& folder);

// Removes the temporary files recorded in `folder` by processes that are no
// longer running, and their records. Returns how many files were removed.
std::size_t clean_stale_temp_files(const std::filesystem::path& folder);

}  // namespace fennlow::platform
