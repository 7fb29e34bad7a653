// Whole-file reads and writes. Errors are the operating system's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::file {

// The whole file's content; Buffer is std::string or std::vector<uint8_t>.
// Regular files only (a pipe, device or folder is refused without
// blocking), at most platform::kMaxWholeFileRead bytes (platform/file.hpp).
template <class Buffer>
Result<Buffer> read_whole_file(const std::string& path);

// Replaces `path` with `size` bytes atomically: a failure or a kill leaves
// the old file (platform/atomic_file.hpp). `scratch`: data a later step reads
// back, not worth waiting for the disk; still atomic, but a crash of the
// machine may lose it.
Result<void> write_whole_file(const std::string& path, const void* data, std::size_t size, bool scratch = false);

// Replaces `dst` with a copy of the regular file `src` atomically, the way
// write_whole_file does; the copy takes `src`'s permission bits.
Result<void> copy_whole_file(const std::string& src, const std::string& dst);

// Creates the parent folder of `path` with all missing parents when it has
// one and it does not exist yet.
Result<void> ensure_parent_dir(std::string_view path);

}  // namespace fennlow::file
