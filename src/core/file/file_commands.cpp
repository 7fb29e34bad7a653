#include <filesystem>
#include <system_error>

#include "core/file/commands.hpp"
#include "core/file/file_io.hpp"
#include "platform/text.hpp"

namespace fennlow::commands {

namespace fs = std::filesystem;

namespace {

bool path_exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

CommandResult fail(const char* phrase, const std::error_code& ec) {
  return CommandResult::error(std::string(phrase) + ec.message());
}

CommandResult fail(const char* phrase, const Result<void>& done) {
  return CommandResult::error(std::string(phrase) + done.error());
}

enum class Transfer { Copy, Move };

CommandResult transfer(CallContext& ctx, Transfer how) {
  const std::string& src = ctx.args.text("src");
  const std::string& dst = ctx.args.text("dst");
  if (!path_exists(src)) return CommandResult::error("源文件不存在: " + src);
  if (auto made = file::ensure_parent_dir(dst); !made) return fail("无法创建目标目录: ", made);
  std::error_code ec;
  if (how == Transfer::Copy) {
    if (auto copied = file::copy_whole_file(src, dst); !copied) return fail("复制文件失败: ", copied);
  } else {
    fs::rename(src, dst, ec);
    if (ec) return fail("移动文件失败: ", ec);
  }
  return CommandResult::ok();
}

CommandResult write_with_parents(const std::string& path, const void* data, std::size_t size,
                                 const char* write_phrase, bool scratch = false) {
  if (auto made = file::ensure_parent_dir(path); !made) return fail("无法创建目录: ", made);
  if (auto written = file::write_whole_file(path, data, size, scratch); !written) return fail(write_phrase, written);
  return CommandResult::ok();
}

// The path without trailing separators and "." components: "link/",
// "link/." and "link//./" all name the entry "link" itself, which lstat
// must see (with them, the system would look through a link).
std::string without_trailing_dots(std::string path) {
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) {
      path.resize(path.size() - 1);
    } else {
      return path;
    }
  }
}

}  // namespace

CommandResult native_copy_file(CallContext& ctx) { return transfer(ctx, Transfer::Copy); }

CommandResult native_move_file(CallContext& ctx) { return transfer(ctx, Transfer::Move); }

CommandResult native_save_text(CallContext& ctx) {
  const std::string& content = ctx.args.text("content");
  return write_with_parents(ctx.args.text("path"), content.data(), content.size(), "写入文本失败: ");
}

// `scratch: true` (optional) marks data a later step reads back (a frame, a
// picture for the export): written as atomically, without waiting for the
// disk.
CommandResult native_write_binary(CallContext& ctx) {
  const Bytes& data = ctx.args.bytes("data");
  return write_with_parents(ctx.args.text("path"), data.data(), data.size(), "写入二进制失败: ",
                            ctx.args.boolean_or("scratch", false));
}

CommandResult native_read_text(CallContext& ctx) {
  auto text = file::read_whole_file<std::string>(ctx.args.text("path"));
  if (!text) return CommandResult::error("读取文本失败: " + text.error());
  if (!platform::is_valid_utf8(*text)) return CommandResult::error("读取文本失败: file content is not valid UTF-8");
  return CommandResult::ok(std::move(*text));
}

CommandResult native_read_binary(CallContext& ctx) {
  auto data = file::read_whole_file<Bytes>(ctx.args.text("path"));
  if (!data) return CommandResult::error("读取二进制失败: " + data.error());
  return CommandResult::ok_bytes(std::move(*data));
}

CommandResult native_exists(CallContext& ctx) { return CommandResult::ok(path_exists(ctx.args.text("path"))); }

CommandResult native_remove(CallContext& ctx) {
  const fs::path path(without_trailing_dots(ctx.args.text("path")));
  std::error_code ec;
  const fs::file_status link = fs::symlink_status(path, ec);
  if (!fs::exists(link)) return CommandResult::ok();  // nothing there
  // A folder (not a link to one) goes with all its content. Anything else,
  // including a symbolic link to a folder, is unlinked without following it.
  if (fs::is_directory(link)) {
    fs::remove_all(path, ec);
    if (ec) return fail("删除目录失败: ", ec);
  } else {
    fs::remove(path, ec);
    if (ec) return fail("删除文件失败: ", ec);
  }
  return CommandResult::ok();
}

CommandResult native_mkdir(CallContext& ctx) {
  const std::string& path = ctx.args.text("path");
  if (path.empty()) return CommandResult::ok();
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) return fail("创建目录失败: ", ec);
  return CommandResult::ok();
}

}  // namespace fennlow::commands
