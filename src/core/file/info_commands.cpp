/*
 * Path and file-information commands. Parent and join work on text only. The others report a size,
 * a metadata object that combines the name with the content type, and the sampled fingerprint.
 */
#include <filesystem>

#include "core/file/commands.hpp"
#include "core/file/file_hash.hpp"
#include "core/file/file_type.hpp"
#include "core/file/path_parts.hpp"
#include "platform/text.hpp"
#include "lib/log/log.hpp"
#include "platform/file_status.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::commands {

namespace fs = std::filesystem;

CommandResult native_get_parent(CallContext& ctx) {
  auto parent = file::parent_of(ctx.args.text("path"));
  // A root or an empty path answers JSON null. A bare name answers "" because it has no folder
  // part.
  if (!parent) return CommandResult::ok(nullptr);
  return CommandResult::ok(std::move(*parent));
}

CommandResult native_join_path(CallContext& ctx) {
  // Joining uses std::filesystem's `/`. An absolute sub replaces base, and an empty sub leaves a
  // trailing separator, so "/media" and "" give "/media/".
  return CommandResult::ok(platform::path_text(fs::path(ctx.args.text("base")) / ctx.args.text("sub")));
}

CommandResult native_get_file_size(CallContext& ctx) {
  const std::string& path = ctx.args.text("path");
  auto status = platform::file_status(path);
  if (!status) {
    log::line(log::Level::Error, "读取文件元数据失败: " + status.error());
    // A failed status call is logged and answered with -1. A missing file (an empty status) also
    // answers -1, but nothing is logged.
    return CommandResult::ok(-1);
  }
  if (!*status) return CommandResult::ok(-1);
  return CommandResult::ok(static_cast<std::int64_t>((*status)->size));
}

CommandResult native_get_file_metadata(CallContext& ctx) {
  const std::string& path = ctx.args.text("path");
  auto status = platform::file_status(path);
  const std::uint64_t size = status && *status ? (*status)->size : 0;
  // mime and extension come from the file's content, while path_extension comes from the path
  // text. A file picture.dat holding PNG bytes gives png and dat.
  const file::FileType type = file::recognise_file(path);
  std::string name = file::file_name(path);
  std::string extension = file::path_extension(path);
  // Names that are not valid UTF-8 are blanked so that the JSON answer can hold them.
  if (!platform::is_valid_utf8(name)) name.clear();
  if (!platform::is_valid_utf8(extension)) extension.clear();
  return CommandResult::ok(Json{{"name", std::move(name)},
                                {"size", size},
                                {"mime", type.mime},
                                {"extension", type.extension},
                                {"path_extension", std::move(extension)}});
}

CommandResult native_get_file_hash(CallContext& ctx) {
  auto hash = get_file_hash(ctx.args.text("path"));
  if (!hash) return CommandResult::error(hash.failure());
  return CommandResult::ok(Json{{"hash_key", hash->hash_key}, {"hash_id", hash->hash_id}});
}

}  // namespace fennlow::commands
