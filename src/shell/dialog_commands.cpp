// host.dialog.*: native message, confirm, open and save dialogs. They run on
// the workers and wait for the user's answer, shown on the GTK thread over
// the main window (or on their own in browser mode).
#include <memory>

#include "shell/command_support.hpp"
#include "shell/commands.hpp"
#include "shell/dialogs.hpp"
#include "shell/page_dialogs.hpp"
#include "shell/shell_runtime.hpp"
#include "shell/ui_language.hpp"
#include "platform/file.hpp"
#include "platform/folder_listing.hpp"
#include "platform/paths.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::shell {

namespace {

// Null when the shell has no main_window callback or the callback returns no window.
GtkWindow* parent_of(ShellRuntime& shell) { return shell.main_window ? shell.main_window() : nullptr; }

// Reads [{"name": text, "extensions": [text, ...]}, ...].
Result<std::vector<FileFilter>> read_filters(const Json& value) {
  // One error value covers every shape problem, so the caller gets the same text whatever part is
  // malformed.
  const Error bad{"文件过滤器无效: 需要 [{\"name\": 文本, \"extensions\": [文本]}] 形式的数组"};
  if (!value.is_array()) return bad;
  std::vector<FileFilter> out;
  for (const Json& item : value) {
    if (!item.is_object()) return bad;
    auto name = item.find("name");
    auto exts = item.find("extensions");
    if (name == item.end() || !name->is_string() || exts == item.end() || !exts->is_array()) {
      return bad;
    }
    FileFilter f;
    f.name = name->get<std::string>();
    for (const Json& e : *exts) {
      if (!e.is_string()) return bad;
      std::string ext = e.get<std::string>();
      // A leading dot is dropped, so ".png" and "png" both become "png". An extension that is
      // empty, or only ".", rejects the whole filter list.
      if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
      if (ext.empty()) return bad;
      f.extensions.push_back(std::move(ext));
    }
    out.push_back(std::move(f));
  }
  return out;
}

// The title defaults to "Fennlow". kind is optional, but when given it must parse, or the command
// fails with the bad value in the message.
Result<MessageOptions> read_message(const Args& args) {
  MessageOptions o;
  o.message = args.text("message");
  o.title = args.text_or("title", "Fennlow");
  if (args.has("kind")) {
    auto kind = parse_message_kind(args.text("kind"));
    if (!kind) return Error{"对话框类型无效: " + args.text("kind")};
    o.kind = *kind;
  }
  o.ok_label = args.text_or("okLabel");
  o.language = page_language();
  return o;
}

// The options both file dialogs share.
Result<FileDialogOptions> read_file_dialog(const Args& args) {
  // Only the options both dialogs share are read here. dialog_open_command sets multiple and
  // directory itself, since save has neither.
  FileDialogOptions o;
  o.title = args.text_or("title");
  o.default_path = args.text_or("defaultPath");
  o.language = page_language();
  if (args.has("filters")) {
    auto filters = read_filters(args.json("filters"));
    if (!filters) return Error{filters.error()};
    o.filters = std::move(*filters);
  }
  return o;
}

// The reverse of read_filters, used to send the filters to the chooser the page draws.
Json filters_json(const std::vector<FileFilter>& filters) {
  Json out = Json::array();
  for (const auto& f : filters) out.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return out;
}

// What a page answered for a pick: absolute paths only.
bool is_picked_path(const Json& v) {
  // Accepts only a non-empty string that starts with '/' and holds no NUL byte. Anything else in a
  // page answer is treated as a bad answer.
  if (!v.is_string()) return false;
  const auto& s = v.get_ref<const std::string&>();
  return !s.empty() && s.front() == '/' && !platform::has_nul(s);
}

constexpr const char* kBadAnswer = "文件对话框的回答无效";

// The pick of the chooser the page draws (no desktop).
Result<std::vector<std::string>> open_in_page(const FileDialogOptions& o) {
  // Directory picks ask for the "folder" chooser. A null answer means cancelled and yields no
  // paths, and a single value is wrapped in an array. More than one path while multiple is off, or
  // any entry that is not an absolute path, fails the whole pick.
  auto answer = ask_page_dialog(o.directory ? "folder" : "open",
                                Json{{"title", o.title},
                                     {"defaultPath", o.default_path},
                                     {"filters", filters_json(o.filters)},
                                     {"multiple", o.multiple}});
  if (!answer) return Error{answer.error()};
  std::vector<std::string> paths;
  if (answer->is_null()) return paths;
  const Json list = answer->is_array() ? *answer : Json::array({*answer});
  if (list.size() > 1 && !o.multiple) return Error{kBadAnswer};
  for (const Json& v : list) {
    if (!is_picked_path(v)) return Error{kBadAnswer};
    paths.push_back(v.get<std::string>());
  }
  return paths;
}

Result<std::optional<std::string>> save_in_page(const FileDialogOptions& o) {
  auto answer = ask_page_dialog(
      "save", Json{{"title", o.title}, {"defaultPath", o.default_path}, {"filters", filters_json(o.filters)}});
  if (!answer) return Error{answer.error()};
  // Null means the person cancelled, which is an empty optional rather than an error.
  if (answer->is_null()) return std::optional<std::string>{};
  if (!is_picked_path(*answer)) return Error{kBadAnswer};
  return std::optional<std::string>{answer->get<std::string>()};
}

}  // namespace

CommandResult dialog_message_command(CallContext& ctx) {
  auto o = read_message(ctx.args);
  if (!o) return CommandResult::error(o.failure());
  // o is copied into the posted work because that work may outlive this call. The command answers
  // only whether the dialog could be shown and closed.
  return CommandResult::of(with_shell([o = *o](ShellRuntime& shell, std::function<void()> finish) {
    show_message(parent_of(shell), o, std::move(finish));
  }));
}

CommandResult dialog_confirm_command(CallContext& ctx) {
  auto o = read_message(ctx.args);
  if (!o) return CommandResult::error(o.failure());
  o->cancel_label = ctx.args.text_or("cancelLabel");
  // The answer is in a shared_ptr so the callback on the GTK thread writes to storage that
  // outlives this frame. It stays false unless the dialog reports ok.
  auto answer = std::make_shared<bool>(false);
  auto shown = with_shell([o = *o, answer](ShellRuntime& shell, std::function<void()> finish) {
    show_confirm(parent_of(shell), o, [answer, finish](bool ok) {
      *answer = ok;
      finish();
    });
  });
  if (!shown) return CommandResult::error(shown.failure());
  // Read only after with_shell returned success, which means finish has already run after the
  // answer was stored.
  return CommandResult::ok(*answer);
}

CommandResult dialog_open_command(CallContext& ctx) {
  auto read = read_file_dialog(ctx.args);
  if (!read) return CommandResult::error(read.failure());
  FileDialogOptions o = std::move(*read);
  // Both flags default to false and are set after read_file_dialog, since save shares that reader.
  o.multiple = ctx.args.boolean_or("multiple", false);
  o.directory = ctx.args.boolean_or("directory", false);
  auto paths = std::make_shared<std::vector<std::string>>();
  // When page dialogs are in use the page draws the chooser; otherwise the native dialog runs on
  // the GTK thread.
  if (page_dialogs_in_use()) {
    auto picked = open_in_page(o);
    if (!picked) return CommandResult::error(picked.error());
    *paths = std::move(*picked);
  } else {
    auto shown = with_shell([o, paths](ShellRuntime& shell, std::function<void()> finish) {
      show_open(parent_of(shell), o, [paths, finish](std::vector<std::string> chosen) {
        *paths = std::move(chosen);
        finish();
      });
    });
    if (!shown) return CommandResult::error(shown.failure());
  }
  // A cancel (no paths) answers null and grants nothing. Otherwise a single pick answers a string
  // and a multiple pick an array, and grant_picked makes those paths loadable before the answer is
  // returned.
  if (paths->empty()) return CommandResult::ok(nullptr);
  Json answer = o.multiple ? Json(*paths) : Json(paths->front());
  grant_picked(ctx.shared, answer);
  return CommandResult::ok(std::move(answer));
}

CommandResult dialog_save_command(CallContext& ctx) {
  auto o = read_file_dialog(ctx.args);
  if (!o) return CommandResult::error(o.failure());
  auto path = std::make_shared<std::optional<std::string>>();
  if (page_dialogs_in_use()) {
    auto picked = save_in_page(*o);
    if (!picked) return CommandResult::error(picked.error());
    *path = std::move(*picked);
  } else {
    auto shown = with_shell([o = *o, path](ShellRuntime& shell, std::function<void()> finish) {
      show_save(parent_of(shell), o, [path, finish](std::optional<std::string> chosen) {
        *path = std::move(chosen);
        finish();
      });
    });
    if (!shown) return CommandResult::error(shown.failure());
  }
  // No chosen path answers null without granting anything.
  if (!*path) return CommandResult::ok(nullptr);
  grant_picked(ctx.shared, Json(**path));
  return CommandResult::ok(**path);
}

CommandResult dialog_list_command(CallContext& ctx) {
  std::string path = ctx.args.text_or("path");
  // With no path given, the listing starts at the home folder, or at "/" when that cannot be
  // found.
  if (path.empty()) {
    auto home = platform::home_dir();
    path = home ? home->string() : "/";
  }
  auto listed = platform::list_folder(path);
  if (!listed) return CommandResult::error(listed.error());
  Json entries = Json::array();
  for (const auto& e : listed->entries) {
    entries.push_back({{"name", e.name}, {"dir", e.directory}, {"size", e.size}});
  }
  // An empty parent, which list_folder returns when there is none to go up to, is sent as null.
  return CommandResult::ok(Json{{"path", listed->path},
                                {"parent", listed->parent.empty() ? Json(nullptr) : Json(listed->parent)},
                                {"entries", std::move(entries)}});
}

CommandResult dialog_answer_command(CallContext& ctx) {
  const double id = ctx.args.number("id");
  // An id that does not survive the round trip through long long, such as 1.5, gets the
  // closed-dialog error instead of being looked up.
  if (id != static_cast<double>(static_cast<long long>(id))) return CommandResult::error("对话框已关闭");
  return CommandResult::of(answer_page_dialog(static_cast<long long>(id), ctx.args.json("value")));
}

}  // namespace fennlow::shell
