#include "python/manager/extensions.hpp"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include "lib/commands/json_parse.hpp"
#include "platform/file.hpp"
#include "platform/text.hpp"
#include "platform/process.hpp"
#include "python/extension/layout.hpp"
#include "python/loggers.hpp"
#include "python/manager/console.hpp"
#include "python/manager/gateway_config.hpp"
#include "python/manager/requirements.hpp"
#include "lib/commands/json_parse.hpp"
#include "python/manager/gateway_http.hpp"
#include "python/manager/names.hpp"
#include "python/manager/python_manager.hpp"
#include "python/manager/requirements_check.hpp"

namespace fennlow::python {

namespace {

std::string text(const fs::path& p) { return platform::path_text(p); }

// Named mutexes, created on first use and kept for the process.
std::unique_lock<std::mutex> lock_key(const std::string& key) {
  static std::mutex table_mu;
  static std::map<std::string, std::unique_ptr<std::mutex>> table;
  std::mutex* mu;
  {
    std::lock_guard lock(table_mu);
    auto& slot = table[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    mu = slot.get();
  }
  return std::unique_lock<std::mutex>(*mu);
}

std::string folder_key(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  return "dir:" + (ec ? p : abs).lexically_normal().string();
}

Result<std::string> read_text(const fs::path& path) {
  return platform::read_regular_file<std::string>(path.string());
}

// Strictly inside: `base`'s components are a proper prefix of `p`'s.
bool strictly_inside(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (pi == p.end() || *pi != *bi) return false;
  }
  return pi != p.end();
}

// Runs a console step; a start failure is `start_error` + the system's text,
// a non-zero exit `failed(code)`.
template <class Failed>
Result<Json> run_step(PythonManager& manager, const ConsoleStep& step, const std::string& start_error, Failed failed) {
  auto code = run_console_step(manager, step);
  if (!code) return Error{start_error + code.error()};
  if (*code != 0) return Error{failed(*code)};
  return Json(nullptr);
}

std::string with_code(const std::string& text, int code) { return text + " (退出码: " + std::to_string(code) + ")"; }

// The user root, once `extension_id` has been checked; the extension folder is
// <Extensions>/<extension_id>.
Result<Layout> layout_for(const std::string& extension_id) {
  if (auto ok = check_extension_id(extension_id); !ok) return Error{ok.error()};
  return python_user_root();
}

const std::map<std::string, std::string> kGitEnv = {
    {"GIT_TERMINAL_PROMPT", "0"},
    // Submodules and redirects stay on the same kinds of transport.
    {"GIT_ALLOW_PROTOCOL", "http:https:ssh:git"},
};
const std::map<std::string, std::string> kPipEnv = {
    {"PIP_NO_INPUT", "1"},
    {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
};

// How long the package index may take to answer before an install is called
// off as offline.
constexpr std::chrono::seconds kIndexPatience{5};

// What pip lists in the environment; the error when it cannot say.
Result<Installed> installed_packages(const Layout& layout) {
  platform::ProcessOptions options;
  options.working_dir = layout.root.string();
  options.extra_env = kPipEnv;
  auto out = platform::run_capture({layout.interpreter().string(), "-m", "pip", "list", "--format=json"}, options);
  if (!out) return Error{out.error()};
  if (!out->status.success()) return Error{"pip list: " + platform::to_valid_utf8(out->err)};
  return parse_pip_list(out->out);
}

// Which packages each extension's installation added:
// {"<plugin id>": ["Name version", ...]}, in the user root.
fs::path package_record(const Layout& layout) { return layout.root / "extension_packages.json"; }

Json read_package_record(const Layout& layout) {
  std::error_code ec;
  if (!fs::exists(package_record(layout), ec)) return Json::object();
  auto content = read_text(package_record(layout));
  if (!content) return Json::object();
  auto parsed = parse_json_limited<Json>(*content);
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

Status write_package_record(const Layout& layout, const Json& record) {
  return write_file_atomically(package_record(layout), record.dump(2) + "\n");
}

// Adds `added` to what `extension_id` installed before (a later installation
// adds to the list; a new version replaces the old one's entry).
Status note_added_packages(const Layout& layout, const std::string& extension_id, const std::vector<std::string>& added) {
  if (added.empty()) return {};
  static std::mutex record_mu;
  std::lock_guard lock(record_mu);
  Json record = read_package_record(layout);
  std::map<std::string, std::string> merged;
  if (record.contains(extension_id) && record[extension_id].is_array()) {
    for (const Json& p : record[extension_id]) {
      if (p.is_string()) merged[normalized_name(p.get<std::string>().substr(0, p.get<std::string>().find(' ')))] = p;
    }
  }
  for (const auto& p : added) merged[normalized_name(p.substr(0, p.find(' ')))] = p;
  Json list = Json::array();
  for (const auto& [key, shown] : merged) list.push_back(shown);
  record[extension_id] = std::move(list);
  return write_package_record(layout, record);
}

// Records what the environment holds now that `before` did not.
void record_added(const Layout& layout, const std::string& extension_id, const Result<Installed>& before) {
  if (!before) return;
  auto after = installed_packages(layout);
  if (!after) return;
  if (auto noted = note_added_packages(layout, extension_id, added_packages(*before, *after)); !noted) {
    kManagerLog.error("无法记录插件安装的依赖: " + noted.error());
  }
}

}  // namespace

Result<Json> list_extensions(PythonManager& manager, bool enable_gateway) {
  auto layout = python_user_root();
  if (!layout) return Error{layout.error()};
  std::error_code ec;
  if (fs::exists(layout->extension_cache(), ec)) {
    if (auto content = read_text(layout->extension_cache())) {
      if (auto cached = parse_json_limited<Json>(*content)) {
        kManagerLog.info("命中插件列表缓存");
        return cached;
      }
    }
  }
  if (!enable_gateway) {
    kManagerLog.info("缓存不存在且未开启网关查询，返回空列表");
    return Json{{"plugins", Json::object()}, {"errors", Json::object()}, {"python_version", "unknown"}};
  }
  kManagerLog.info("缓存不存在，准备启动网关获取列表...");
  auto auth = manager.gateway_auth();
  if (!auth) return Error{auth.error()};
  auto answer = gateway_request({auth->port, false, "/plugins", {}, auth->token, manager.settings().relay_timeout});
  if (!answer) return Error{"请求网关失败: " + answer.error()};
  auto parsed = parse_json_limited<Json>(answer->body);
  if (!parsed) return Error{"解析网关返回数据失败: " + parsed.error()};
  return parsed;
}

Result<Json> read_extension_manifest(const std::string& path) {
  auto layout = python_user_root();
  if (!layout) return Error{layout.error()};
  fs::path manifest = layout->root / path / "manifest.json";
  std::error_code ec;
  if (!fs::exists(manifest, ec)) return Error{"插件详情文件不存在: " + text(manifest)};
  auto content = read_text(manifest);
  if (!content) return Error{"读取插件详情失败: " + content.error()};
  auto parsed = parse_json_limited<Json>(*content);
  if (!parsed) return Error{"解析插件详情失败: " + parsed.error()};
  return parsed;
}

// An extension from a folder on this machine: a clone when the folder is a
// git repository (so it can be updated later), else a copy of the folder.
Result<Json> install_local(PythonManager& manager, const std::string& source, const fs::path& folder,
                           const fs::path& target, const std::string& target_path) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return Error{"本地扩展目录不存在: " + text(folder)};
  const fs::path from = fs::canonical(folder, ec);
  if (ec) return Error{"本地扩展目录无效: " + ec.message()};
  const fs::path parent = fs::weakly_canonical(target.parent_path(), ec);
  if (!ec && (parent == from || strictly_inside(parent, from))) return Error{"不能把扩展目录安装到它自己里面"};
  const bool repository = fs::exists(from / ".git", ec) ||
                          (fs::is_regular_file(from / "HEAD", ec) && fs::is_directory(from / "objects", ec));
  if (repository) {
    std::map<std::string, std::string> env = kGitEnv;
    env["GIT_ALLOW_PROTOCOL"] += ":file";
    return run_step(manager,
                    {.task = "clone",
                     .target = target_path,
                     .title = {"--- Git 扩展插件拉取工具 ---", "来源: " + source, "目标: " + target_path},
                     .argv = {"git", "clone", "--", from.string(), target.filename().string()},
                     .working_dir = target.parent_path(),
                     .env = std::move(env),
                     .on_success = {"", "--- 拉取成功！ ---"},
                     .on_failure = {"", "!!! 拉取过程中出现错误，请检查网络或 Git 配置 !!!"}},
                    "启动 Git 窗口失败: ", [](int) { return std::string("Git 克隆执行失败，请在弹出的控制台中查看具体错误"); });
  }
  console_say(manager, "clone", target_path, {"--- 本地扩展复制工具 ---", "来源: " + source, "目标: " + target_path});
  // Links are copied as links: the copy never reaches outside the folder's
  // own files through them.
  fs::copy(from, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
    console_say(manager, "clone", target_path, {"", "!!! 复制失败: " + ec.message() + " !!!"});
    return Error{"复制本地扩展失败: " + ec.message()};
  }
  console_say(manager, "clone", target_path, {"", "--- 复制成功！ ---"});
  return Json(nullptr);
}

Result<Json> clone_repository(PythonManager& manager, const std::string& url, const std::string& target_path) {
  auto local = local_extension_source(url);
  if (!local) return Error{local.error()};
  if (!*local) {
    if (auto ok = check_clone_url(url); !ok) return Error{ok.error()};
  }
  if (auto ok = check_clone_target(target_path); !ok) return Error{ok.error()};
  fs::path target(target_path);
  if (target.filename().empty()) target = target.parent_path();
  const fs::path parent = target.parent_path();
  if (parent.empty()) return Error{"无效的目标路径"};
  const std::string name = target.filename().string();
  if (!platform::is_valid_utf8(name)) return Error{"路径包含非法字符"};

  // An extension is a folder right inside the Extensions folder, like every
  // other path the extension commands touch; links are resolved before the
  // comparison, so none leads elsewhere.
  auto layout = python_user_root();
  if (!layout) return Error{layout.error()};
  std::error_code ec;
  fs::create_directories(layout->nodes(), ec);
  const fs::path nodes = fs::canonical(layout->nodes(), ec);
  if (ec) return Error{"扩展目录无效: " + ec.message()};
  const fs::path resolved_parent = fs::canonical(parent, ec);
  if (ec || resolved_parent != nodes) return Error{"非法的克隆路径：只能克隆到 Extensions 目录下"};

  auto guard = lock_key(folder_key(target));
  if (fs::exists(fs::symlink_status(target, ec))) {
    // Only an empty folder is taken over (git clones into it). Anything in
    // it, a lone .git included (its history may be all that is left of
    // someone's work), stays and refuses the clone.
    const std::string busy = "目标目录已存在且不为空，请先手动删除或更换路径";
    if (fs::is_symlink(fs::symlink_status(target, ec)) || !fs::is_directory(target, ec)) return Error{busy};
    fs::directory_iterator it(target, ec);
    if (ec || it != fs::directory_iterator()) return Error{busy};
  }
  kGitLog.info("准备克隆仓库: " + url + " -> " + target_path);
  if (*local) return install_local(manager, url, fs::path(**local), target, target_path);

  return run_step(manager,
                  {.task = "clone",
                   .target = target_path,
                   .title = {"--- Git 扩展插件拉取工具 ---", "来源: " + url, "目标: " + target_path},
                   .argv = {"git", "clone", "--", url, name},
                   .working_dir = nodes,
                   .env = kGitEnv,
                   .on_success = {"", "--- 拉取成功！ ---"},
                   .on_failure = {"", "!!! 拉取过程中出现错误，请检查网络或 Git 配置 !!!"}},
                  "启动 Git 窗口失败: ", [](int) { return std::string("Git 克隆执行失败，请在弹出的控制台中查看具体错误"); });
}

Result<Json> update_extension(PythonManager& manager, const std::string& extension_id) {
  auto layout = layout_for(extension_id);
  if (!layout) return Error{layout.error()};
  const fs::path dir = layout->nodes() / extension_id;
  auto guard = lock_key(folder_key(dir));
  std::error_code ec;
  if (!fs::exists(dir / ".git", ec)) return Error{"该插件目录不是 Git 仓库: " + text(dir)};
  kManagerLog.info("准备更新插件: " + extension_id);
  // An extension installed from a repository on this machine pulls from it.
  std::map<std::string, std::string> env = kGitEnv;
  if (auto origin = platform::run_capture({"git", "-C", dir.string(), "config", "--get", "remote.origin.url"});
      origin && origin->status.success() && local_extension_source(origin->out.substr(0, origin->out.find('\n'))) &&
      *local_extension_source(origin->out.substr(0, origin->out.find('\n')))) {
    env["GIT_ALLOW_PROTOCOL"] += ":file";
  }
  auto ran = run_step(manager,
                      {.task = "update",
                       .target = extension_id,
                       .title = {"--- Python 扩展插件 Git 更新工具 ---", "正在更新: " + extension_id},
                       .argv = {"git", "pull"},
                       .working_dir = dir,
                       .env = std::move(env),
                       .on_success = {"", "--- 操作成功！ ---"},
                       .on_failure = {"", "!!! 操作过程中出现错误，请检查日志 !!!"}},
                      "启动更新窗口失败: ", [](int code) { return with_code("更新失败", code); });
  if (!ran) return ran;
  kManagerLog.info("插件更新成功: " + extension_id);
  return Json(nullptr);
}

Result<Json> install_extension_dependencies(PythonManager& manager, const std::string& extension_id) {
  auto layout = layout_for(extension_id);
  if (!layout) return Error{layout.error()};
  const fs::path dir = layout->nodes() / extension_id;
  auto folder_guard = lock_key(folder_key(dir));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Error{"插件目录不存在: " + text(dir)};
  const fs::path req = dir / "requirements.txt";
  const auto req_status = fs::symlink_status(req, ec);
  if (!fs::exists(req_status)) {
    kManagerLog.info("插件 " + extension_id + " 未检测到 requirements.txt，跳过依赖安装");
    return Json(nullptr);
  }
  // What the file may say is checked before anything runs; a refusal is
  // shown in the console too, where the user is looking.
  auto refuse = [&](const std::string& why) -> Result<Json> {
    console_say(manager, "requirements", extension_id,
                {"--- Python 扩展依赖安装工具 ---", "正在安装: " + extension_id, why, "",
                 "!!! requirements.txt 未通过检查，未安装任何依赖 !!!"});
    return Error{why};
  };
  // A link could point at any file on the machine, whose lines would then
  // go to the package index.
  if (fs::is_symlink(req_status)) return refuse("requirements.txt 是符号链接，已拒绝: " + text(req));
  auto content = read_text(req);
  if (!content) return Error{"读取 requirements.txt 失败: " + content.error()};
  auto requirements = plain_requirements(*content);
  if (!requirements) return refuse(requirements.error());
  if (requirements->empty()) {
    kManagerLog.info("插件 " + extension_id + " 的 requirements.txt 没有依赖，跳过依赖安装");
    return Json(nullptr);
  }
  std::string lower = *content;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });

  const std::string python = layout->interpreter().string();
  auto env_guard = lock_key("pip:" + folder_key(layout->env()));

  // Nothing to install: answered in a second, also offline.
  if (auto state = check_requirements(python, req); state && state->satisfied) {
    console_say(manager, "requirements", extension_id,
                  {"--- Python 扩展依赖安装工具 ---", "正在检查: " + extension_id, "", "--- 所有依赖均已满足，无需安装 ---"});
    return Json(nullptr);
  }
  // pip needs the package index; without a network it would retry for
  // minutes before giving up.
  if (auto reached = probe_package_index(manager.settings().pip_mirror, kIndexPatience); !reached) {
    const std::string why = "无法安装依赖，请检查网络连接: " + reached.error();
    console_say(manager, "requirements", extension_id,
                  {"--- Python 扩展依赖安装工具 ---", "正在检查: " + extension_id, "", "!!! " + why + " !!!"});
    return Error{why};
  }

  // What the environment held before, to record what this installation adds.
  auto before = installed_packages(*layout);
  if (lower.find("torch") != std::string::npos) {
    kManagerLog.info("检测到 torch 依赖，准备检查/安装 torch+cu128");
    kManagerLog.info("正在检测 torch 是否已安装...");
    platform::ProcessOptions options;
    options.working_dir = layout->root.string();
    options.extra_env = kPipEnv;
    auto shown = platform::run_capture({python, "-m", "pip", "show", "torch"}, options);
    if (!shown) return Error{"检测 torch 失败: " + shown.error()};
    if (shown->status.success()) {
      kManagerLog.info("torch 已安装，跳过 torch+cu128 检查");
    } else {
      kManagerLog.info("未检测到 torch，准备安装 torch+cu128...");
      auto ran = run_step(
          manager,
          {.task = "torch",
           .target = extension_id,
           .title = {"--- Python torch+cu128 依赖库缺失安装 ---",
                     "正在安装 torch==2.8.0, torchvision==0.23.0, torchaudio==2.8.0 (cu128)"},
           .argv = {python, "-m", "pip", "install", "torch==2.8.0", "torchvision==0.23.0", "torchaudio==2.8.0",
                    "--index-url", manager.settings().torch_index, "--progress-bar", "off"},
           .working_dir = layout->root,
           .env = kPipEnv,
           .on_success = {"", "--- torch+cu128 安装成功！ ---"},
           .on_failure = {"", "!!! torch+cu128 安装过程中出现错误 !!!"}},
          "启动 torch 安装窗口失败: ", [](int code) { return with_code("torch+cu128 安装失败", code); });
      if (!ran) {
        record_added(*layout, extension_id, before);
        return ran;
      }
      kManagerLog.info("torch+cu128 安装成功");
    }
  }

  kManagerLog.info("准备安装依赖库: " + extension_id);
  // The requirements go to pip as arguments after "--", so none of them can
  // be taken as an option.
  std::vector<std::string> argv = {python, "-m", "pip", "install", "-i", manager.settings().pip_mirror,
                                   "--progress-bar", "off", "--"};
  argv.insert(argv.end(), requirements->begin(), requirements->end());
  auto ran = run_step(manager,
                      {.task = "requirements",
                       .target = extension_id,
                       .title = {"--- Python 扩展依赖安装工具 ---", "正在安装: " + extension_id},
                       .argv = std::move(argv),
                       .working_dir = layout->root,
                       .env = kPipEnv,
                       .on_success = {"", "--- 操作成功！ ---"},
                       .on_failure = {"", "!!! 操作过程中出现错误，请检查日志 !!!"}},
                      "启动安装窗口失败: ", [](int code) { return with_code("依赖安装失败", code); });
  // What pip put into the environment is recorded even when it failed part
  // way: those packages are there all the same.
  record_added(*layout, extension_id, before);
  if (!ran) return ran;
  kManagerLog.info("依赖库安装成功: " + extension_id);
  return Json(nullptr);
}

Result<Json> extension_packages() {
  auto layout = python_user_root();
  if (!layout) return Error{layout.error()};
  return read_package_record(*layout);
}

Result<Json> uninstall_extension(const std::string& extension_id) {
  auto layout = layout_for(extension_id);
  if (!layout) return Error{layout.error()};
  const fs::path dir = layout->nodes() / extension_id;
  auto guard = lock_key(folder_key(dir));
  std::error_code ec;
  auto entry = fs::symlink_status(dir, ec);
  if (!fs::exists(entry)) return Error{"插件目录不存在: " + text(dir)};
  fs::path nodes = fs::canonical(layout->nodes(), ec);
  if (ec) return Error{"扩展目录无效: " + ec.message()};
  fs::path resolved = fs::canonical(dir, ec);
  if (ec) return Error{"路径无效: " + ec.message()};
  const std::string outside = "非法的删除路径：只能删除 Extensions 目录下的内容";
  if (!strictly_inside(resolved, nodes)) return Error{outside};
  if (fs::is_symlink(entry)) {
    // A link is removed as a link; what it points to stays.
    fs::remove(dir, ec);
  } else {
    fs::remove_all(resolved, ec);
  }
  if (ec) return Error{"删除插件失败: " + ec.message()};
  kManagerLog.info("插件已成功卸载: " + extension_id);

  // The packages its installation added stay in the shared environment
  // (another extension may use them, and a package's start-up hooks keep
  // running): say which of them are still there.
  Json record = read_package_record(*layout);
  Json remaining = Json::array();
  if (record.contains(extension_id) && record[extension_id].is_array()) {
    auto now = installed_packages(*layout);
    for (const Json& p : record[extension_id]) {
      if (!p.is_string()) continue;
      const std::string shown = p.get<std::string>();
      if (!now || now->count(normalized_name(shown.substr(0, shown.find(' '))))) remaining.push_back(shown);
    }
    record.erase(extension_id);
    if (auto written = write_package_record(*layout, record); !written) {
      kManagerLog.error("无法更新依赖记录: " + written.error());
    }
  }
  if (!remaining.empty()) {
    std::string list;
    for (const Json& p : remaining) list += (list.empty() ? "" : ", ") + p.get<std::string>();
    kManagerLog.info("插件 " + extension_id + " 安装的依赖仍留在 Python 环境中: " + list);
  }
  return Json{{"remaining_packages", remaining}};
}

}  // namespace fennlow::python
