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
// Scratch data (a frame a later step reads back, never the only copy of the
// user's work) may skip the flushes: the replacement stays atomic for every
// reader, but a crash of the machine soon after may lose it.
//
// Temporary files are named ".fennlow-<pid>-<n>.tmp", whatever the
// target's name, so a target name of any legal length (up to NAME_MAX) can
// be replaced. When a journal folder is set, each write records its
// temporary file there until it is done, so one left behind by a killed
// process is found and removed at the next start-up
// (`clean_stale_temp_files`).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lib/result.hpp"

namespace fennlow::platform {

// Whether a replacement waits for the disk (file and folder flushed) before
// it counts as done.
enum class Flush { ToDisk, Skip };

struct ReplaceHooks {
  // Runs after the data is on the disk and before the rename; an error
  // aborts the write (tests inject failures and kills here).
  std::function<Result<void>(const std::string& temp_path)> before_rename;
};

// A new version of a file in the making: its temporary file exists beside
// the target from `begin` on, is filled by the caller (through `write`, or
// by a child process that writes `temp_path()` itself) and takes the
// target's place in `commit`. Destroyed without a successful commit, it
// removes the temporary file and leaves the target as it was. Move-only.
class FileReplacement {
 public:
  // `mode`: the permission bits of the new version; by default an existing
  // target's, else 0666 less the umask. The error is the system's message
  // (or one of platform/file.hpp's).
  static Result<FileReplacement> begin(const std::string& path, std::optional<unsigned> mode = std::nullopt);

  FileReplacement(FileReplacement&&) noexcept;
  FileReplacement& operator=(FileReplacement&&) noexcept;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  const std::string& temp_path() const;
  // Appends to the temporary file.
  Result<void> write(const void* data, std::size_t size);
  // Flushes the temporary file to the disk (unless `flush` says to skip it)
  // and renames it over the target.
  Result<void> commit(const ReplaceHooks* hooks = nullptr, Flush flush = Flush::ToDisk);

 private:
  struct State;
  explicit FileReplacement(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Replaces `path` with `size` bytes. The error is the system's message (or
// one of platform/file.hpp's).
Result<void> replace_file(const std::string& path, const void* data, std::size_t size,
                          const ReplaceHooks* hooks = nullptr, Flush flush = Flush::ToDisk);

// Replaces `path` with a copy of the regular file `source` (links followed),
// which gives the copy its permission bits. Memory stays bounded whatever
// the size. A source that is not a regular file is refused ("not a regular
// file", "Is a directory").
Result<void> replace_file_with_copy(const std::string& path, const std::string& source,
                                    const ReplaceHooks* hooks = nullptr);

// Where writes record their temporary files (normally <app data>/pending-writes).
// Empty: no journal.
void set_pending_write_journal(const std::filesystem::path& folder);

// Removes the temporary files recorded in `folder` by processes that are no
// longer running, and their records. Returns how many files were removed.
std::size_t clean_stale_temp_files(const std::filesystem::path& folder);

}  // namespace fennlow::platform
