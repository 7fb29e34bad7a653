// Extraction with libarchive, in-process: no shell, no external unzip, and
// the library's own secure-extract flags guard the file system.
#include "python/extension/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <system_error>

namespace fennlow::python {

namespace fs = std::filesystem;

namespace {

// Deleters for unique_ptr, so each early return below frees the libarchive handle it owns.
struct ReadCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};

// libarchive's last error text for the handle, or a fixed fallback when it gives none.
std::string archive_text(archive* a) {
  const char* s = archive_error_string(a);
  return s ? s : "未知错误";
}

// A relative name of plain components: no root, no "..".
bool safe_entry_name(const char* name) {
  // Null or empty names are refused outright.
  if (!name || !*name) return false;
  fs::path p(name);
  // Any root name or root directory is refused, e.g. "/etc/x"; on Windows a drive such as "C:x"
  // counts too.
  if (p.has_root_path()) return false;
  // Checked per component, so "a/../b" is refused while "a/..b" is kept.
  for (const auto& part : p) {
    if (part == "..") return false;
  }
  return true;
}

}  // namespace

Status extract_zip(const fs::path& archive_path, const fs::path& target) {
  std::error_code ec;
  // Resolved once, so the secure checks below never meet a link of the
  // user's own folders.
  fs::path base = fs::canonical(target, ec);
  // canonical fails for a target that does not exist, so the folder must be created before
  // extraction.
  if (ec) return Error{ec.message()};

  std::unique_ptr<archive, ReadCloser> in(archive_read_new());
  // Only the zip format is enabled, so other archive types fail at open.
  archive_read_support_format_zip(in.get());
  // Reads in 65536-byte blocks (1 << 16).
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK) {
    return Error{archive_text(in.get())};
  }
  std::unique_ptr<archive, WriteCloser> out(archive_write_disk_new());
  // Keeps times and permissions, and has libarchive refuse writing through symbolic links and
  // refuse ".." in paths, in addition to the name checks below.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  // Maps owner and group names to ids with the system's standard lookups.
  archive_write_disk_set_standard_lookup(out.get());

  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    // Results below ARCHIVE_WARN are failures; a warning lets the entry proceed.
    if (r < ARCHIVE_WARN) return Error{archive_text(in.get())};

    const char* name = archive_entry_pathname(entry);
    if (!safe_entry_name(name)) return Error{std::string("非法的压缩包条目: ") + (name ? name : "")};
    // Rewritten to an absolute path under the resolved target, since the disk writer otherwise
    // resolves names against the current directory.
    archive_entry_set_pathname(entry, (base / name).c_str());
    // A hard-link target is checked and rebased the same way, so a link cannot reach outside.
    if (const char* link = archive_entry_hardlink(entry)) {
      if (!safe_entry_name(link)) return Error{std::string("非法的压缩包条目: ") + link};
      archive_entry_set_hardlink(entry, (base / link).c_str());
    }
    // Masks off the set-user-id, set-group-id and sticky bits, e.g. mode 04755 becomes 0755.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);

    r = archive_write_header(out.get(), entry);
    if (r < ARCHIVE_WARN) return Error{archive_text(out.get())};
    // Entries without data, such as folders, skip the copy loop.
    if (archive_entry_size(entry) > 0) {
      const void* buf;
      size_t size;
      la_int64_t offset;
      // Each block is written at its own offset, so sparse gaps are kept; the loop ends on EOF or
      // a read error.
      while ((r = archive_read_data_block(in.get(), &buf, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out.get(), buf, size, offset) < ARCHIVE_WARN) {
          return Error{archive_text(out.get())};
        }
      }
      // Anything other than EOF after the loop is a read failure.
      if (r != ARCHIVE_EOF) return Error{archive_text(in.get())};
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return Error{archive_text(out.get())};
  }
  // Closing completes deferred work such as folder times and modes, so its failure is reported
  // too.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return Error{archive_text(out.get())};
  return {};
}

}  // namespace fennlow::python
