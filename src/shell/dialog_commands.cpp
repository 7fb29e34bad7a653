// host.dialog.*: native message, confirm, open and save dialogs. They run on
// the workers and wait for the user's answer, shown on the GTK thread over
// the main window (or on their own in browser mode).
#include <memory>

#include "shell/command_support.hpp"
#include "shell/commands.hpp"
#include "shell/dialogs.hpp"
#include "shell/shell_runtime.hpp"

namespace fennlow::shell {

namespace {

GtkWindow* parent_of(ShellRuntime& shell) { return shell.main_window ? shell.main_window() : nullptr; }

// Reads [{"name": text, "extensions": [text, ...]}, ...].
std::optional<std::string> read_filters(const Json& value, std::vector<FileFilter>& out) {
  const char* bad = "文件过滤器无效: 需要 [{\"name\": 文本, \"extensions\": [文本]}] 形式的数组";
  if (!value.is_array()) return std::string(bad);
  for (const Json& item : value) {
    if (!item.is_object()) return std::string(bad);
    auto name = item.find("name");
    auto exts = item.find("extensions");
    if (name == item.end() || !name->is_string() || exts == item.end() || !exts->is_array()) {
      return std::string(bad);
    }
    FileFilter f;
    f.name = name->get<std::string>();
    for (const Json& e : *exts) {
      if (!e.is_string()) return std::string(bad);
      std::string ext = e.get<std::string>();
      if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
      if (ext.empty()) return std::string(bad);
      f.extensions.push_back(std::move(ext));
    }
    out.push_back(std::move(f));
  }
  return std::nullopt;
}

std::optional<std::string> read_message(const Args& args, MessageOptions& o) {
  o.message = args.text(0);
  o.title = text_or(args, 1, "Fennlow");
  if (args.has(2)) {
    auto kind = parse_message_kind(args.text(2));
    if (!kind) return "对话框类型无效: " + args.text(2);
    o.kind = *kind;
  }
  o.ok_label = text_or(args, 3);
  return std::nullopt;
}

}  // namespace

CommandResult dialog_message_command(CallContext& ctx) {
  MessageOptions o;
  if (auto err = read_message(ctx.args, o)) return CommandResult::error(*err);
  auto err = with_shell([o](ShellRuntime& shell, std::function<void()> finish) {
    show_message(parent_of(shell), o, std::move(finish));
  });
  if (err) return CommandResult::error(*err);
  return CommandResult::ok();
}

CommandResult dialog_confirm_command(CallContext& ctx) {
  MessageOptions o;
  if (auto err = read_message(ctx.args, o)) return CommandResult::error(*err);
  o.cancel_label = text_or(ctx.args, 4);
  auto answer = std::make_shared<bool>(false);
  auto err = with_shell([o, answer](ShellRuntime& shell, std::function<void()> finish) {
    show_confirm(parent_of(shell), o, [answer, finish](bool ok) {
      *answer = ok;
      finish();
    });
  });
  if (err) return CommandResult::error(*err);
  return CommandResult::ok(*answer);
}

CommandResult dialog_open_command(CallContext& ctx) {
  FileDialogOptions o;
  o.title = text_or(ctx.args, 0);
  o.default_path = text_or(ctx.args, 1);
  if (ctx.args.has(2)) {
    if (auto err = read_filters(ctx.args.json(2), o.filters)) return CommandResult::error(*err);
  }
  o.multiple = bool_or(ctx.args, 3, false);
  o.directory = bool_or(ctx.args, 4, false);
  auto paths = std::make_shared<std::vector<std::string>>();
  auto err = with_shell([o, paths](ShellRuntime& shell, std::function<void()> finish) {
    show_open(parent_of(shell), o, [paths, finish](std::vector<std::string> chosen) {
      *paths = std::move(chosen);
      finish();
    });
  });
  if (err) return CommandResult::error(*err);
  if (paths->empty()) return CommandResult::ok(nullptr);
  if (o.multiple) return CommandResult::ok(Json(*paths));
  return CommandResult::ok(paths->front());
}

CommandResult dialog_save_command(CallContext& ctx) {
  FileDialogOptions o;
  o.title = text_or(ctx.args, 0);
  o.default_path = text_or(ctx.args, 1);
  if (ctx.args.has(2)) {
    if (auto err = read_filters(ctx.args.json(2), o.filters)) return CommandResult::error(*err);
  }
  auto path = std::make_shared<std::optional<std::string>>();
  auto err = with_shell([o, path](ShellRuntime& shell, std::function<void()> finish) {
    show_save(parent_of(shell), o, [path, finish](std::optional<std::string> chosen) {
      *path = std::move(chosen);
      finish();
    });
  });
  if (err) return CommandResult::error(*err);
  if (!*path) return CommandResult::ok(nullptr);
  return CommandResult::ok(**path);
}

}  // namespace fennlow::shell
