/*
 * Whole-file reads, atomic writes, atomic copies and creation of parent folders. Each forwards to
 * the platform layer and passes its error text on unchanged.
 */
#include "core/file/file_io.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file/path_parts.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file.hpp"

namespace fennlow::file {

template <class Buffer>
Result<Buffer> read_whole_file(const std::string& path) {
  return platform::read_regular_file<Buffer>(path);
}

// The template body lives in this file, so std::string and std::vector<uint8_t> are the only
// buffer types that link.
template Result<std::string> read_whole_file(const std::string&);
template Result<std::vector<std::uint8_t>> read_whole_file(const std::string&);

Result<void> write_whole_file(const std::string& path, const void* data, std::size_t size, bool scratch) {
  // A scratch write maps to Flush::Skip and an ordinary write to Flush::ToDisk.
  return platform::replace_file(path, data, size, nullptr, scratch ? platform::Flush::Skip : platform::Flush::ToDisk);
}

Result<void> copy_whole_file(const std::string& src, const std::string& dst) {
  // The platform call takes the target first and the source second.
  return platform::replace_file_with_copy(dst, src);
}

Result<void> ensure_parent_dir(std::string_view path) {
  auto parent = parent_of(path);
  // A root, an empty path or a bare name (whose parent is "") needs nothing created.
  if (!parent || parent->empty()) return {};
  std::error_code ec;
  // Creation is tried only when the folder is not already there. A file in the way fails in
  // create_directories with ENOTDIR.
  if (std::filesystem::exists(*parent, ec)) return {};
  std::filesystem::create_directories(*parent, ec);
  if (ec) return Error{ec.message()};
  return {};
}

}  // namespace fennlow::file
