// Reading files that the caller names: regular files only, opened without
// blocking, with bounded allocation.
//
// A named pipe, a device or a socket is refused ("not a regular file"; a
// folder: "Is a directory") instead of blocking the reading thread or reading until memory runs
// out; the open itself is non-blocking (a FIFO without a writer would
// otherwise hang in open()). Paths containing a NUL character are refused
// ("path contains a NUL character"): the system would silently cut them.
// Other errors are the system's message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/result.hpp"

namespace fennlow::platform {

inline constexpr const char* kNotRegularFile = "not a regular file";
inline constexpr const char* kNulInPath = "path contains a NUL character";
inline constexpr const char* kFileTooLarge = "file too large to read into memory";

inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// A regular file open for reading. Move-only; closes on destruction.
class ReadableFile {
 public:
  ReadableFile() = default;
  ReadableFile(ReadableFile&& other) noexcept;
  ReadableFile& operator=(ReadableFile&& other) noexcept;
  ReadableFile(const ReadableFile&) = delete;
  ReadableFile& operator=(const ReadableFile&) = delete;
  ~ReadableFile();

  bool is_open() const { return fd_ >= 0; }
  // The size when it was opened.
  std::uint64_t size() const { return size_; }
  // Reads up to `n` bytes at `offset` into `buf`; 0 at the end.
  Result<std::size_t> read_at(std::uint64_t offset, void* buf, std::size_t n) const;

 private:
  friend Result<ReadableFile> open_regular_file(const std::string& path);
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

Result<ReadableFile> open_regular_file(const std::string& path);

// A whole regular file (Buffer: std::string or std::vector<uint8_t>).
// Memory follows the file's size as the bytes arrive; a file larger than
// `max_size` (also one that grows past it while being read) is refused
// ("file too large to read into memory"), as is an allocation failure.
template <class Buffer>
Result<Buffer> read_regular_file(const std::string& path, std::uint64_t max_size);

}  // namespace fennlow::platform
