// Extension management against local stand-ins: a git repository served
// over HTTP by `git http-backend`, a package index with tiny wheels built
// here, catalogue answers, and the uninstall guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <unistd.h>

#include "fixture.hpp"
#include "python/extension/provisioning.hpp"

namespace fennlow::python::testing {
namespace {

// On success this returns a fixed placeholder, so a test can assert success by comparing against
// "(no error)" (see UninstallGuard).
std::string error_of(const CommandResult& r) { return r.is_error() ? r.error_text() : "(no error)"; }

// Identity and default branch are passed with -c, so commit works on a machine without git
// configuration and "main" matches the branch push_change pushes to. The ASSERTs leave only this
// helper, not the calling test.
void git(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {"git", "-c", "user.name=t", "-c", "user.email=t@t", "-c", "init.defaultBranch=main"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.working_dir = cwd.string();
  auto out = platform::run_capture(argv, options);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->status.code, 0) << out->err;
}

// Returns, in event order, the "line" of each python-console event whose "task" equals `task` (for
// example "clone", "update", "torch" or "requirements").
std::vector<std::string> console_lines(Events& events, const std::string& task) {
  std::vector<std::string> out;
  for (const auto& e : events.of("python-console")) {
    if (e["task"] == task) out.push_back(e["line"].get<std::string>());
  }
  return out;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One stand-in server for every test here.
struct StandIns {
  // One scratch folder holds everything: `site` is the HTTP root and `repos` is the git root of
  // the server.
  fs::path base = scratch("standins");
  fs::path site = base / "site";
  fs::path repos = base / "git";
  // Created last in the constructor, so the server starts only after the wheels, files and bare
  // repository it serves exist.
  std::unique_ptr<Server> server;

  StandIns() {
    fs::create_directories(site / "empty");
    fs::create_directories(repos);
    // Wheels are written below site/simple, so "/simple/" is a working index. "/empty/" is an
    // existing folder with no packages, used as an index that has nothing.
    run_python({test_data("make_wheels.py").string(), (site / "simple").string(), "torch==2.8.0",
                "torchvision==0.23.0", "torchaudio==2.8.0", "fennlow-fake==1.0"});
    write_text(site / "catalogue.json", R"({"extensions": [{"name": "演示", "url": "https://example/x.git"}]})");
    // A non-JSON body for the parse-failure case of CatalogueAnswers.
    write_text(site / "not-json.txt", "<html>");
    // The extension's repository: one commit, pushed into a bare repository.
    fs::path src = base / "src";
    fs::create_directories(src);
    git({"init", "-q"}, src);
    write_text(src / "main.py", "class Node:\n    INPUT_TYPES = {}\n");
    git({"add", "."}, src);
    git({"commit", "-qm", "first"}, src);
    git({"clone", "-q", "--bare", src.string(), (repos / "ext.git").string()}, base);
    server = std::make_unique<Server>(std::vector<std::string>{test_data("stand_in_server.py").string(), "--root",
                                                               site.string(), "--git-root", repos.string()});
  }
  // Commits a new file in the source repository and pushes it to main of the bare repository, so a
  // later git pull in an installed clone brings in that file.
  void push_change(const std::string& file) {
    fs::path src = base / "src";
    write_text(src / file, "x\n");
    git({"add", "."}, src);
    git({"commit", "-qm", file}, src);
    git({"push", "-q", (repos / "ext.git").string(), "HEAD:main"}, src);
  }
};

// A function-local static: it is built on the first call and shared by every test in the process,
// so the wheels and server are made once.
StandIns& stand_ins() {
  static StandIns s;
  return s;
}

TEST(Extensions, CloneAndUpdateOverHttp) {
  auto& si = stand_ins();
  fs::path work = scratch("clone");
  set_work_dir(work.string());
  Host host;
  // python/fennlow_nodes under the work folder is the Extensions folder that clone targets must
  // sit directly in.
  fs::path nodes = work / "python" / "fennlow_nodes";
  const std::string url = si.server->url("/git/ext.git");
  const std::string target = (nodes / "ext").string();

  auto cloned = host.call("git_clone_repository", {{"url", url}, {"target_path", target}});
  ASSERT_FALSE(cloned.is_error()) << cloned.error_text();
  EXPECT_TRUE(fs::exists(nodes / "ext" / "main.py"));
  auto lines = console_lines(*host.events, "clone");
  // At least five lines: three header lines (checked exactly below), git's own "Cloning into"
  // line, and the final success line.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"--- Git 扩展插件拉取工具 ---", "来源: " + url, "目标: " + target}));
  EXPECT_TRUE(contains(lines, "Cloning into 'ext'..."));
  EXPECT_EQ(lines.back(), "--- 拉取成功！ ---");
  // Every console event of the clone carries the target path it was for.
  for (const auto& e : host.events->of("python-console")) EXPECT_EQ(e["target"], target);

  // Occupied targets are refused before git runs.
  host.events->clear();
  // nodes/ext is non-empty from the first clone and nodes/file is a plain file. Both are refused
  // with the same text.
  write_text(nodes / "file", "x");
  for (const fs::path& t : {nodes / "ext", nodes / "file"}) {
    EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", url}, {"target_path", t.string()}})),
              "目标目录已存在且不为空，请先手动删除或更换路径");
  }
  // No console event at all shows that the refusals happened before git was started.
  EXPECT_TRUE(host.events->of("python-console").empty());

  // An empty folder is cloned into. One holding only .git is refused and
  // kept with what is in it.
  fs::create_directories(nodes / "empty");
  auto r = host.call("git_clone_repository", {{"url", url}, {"target_path", (nodes / "empty").string()}});
  ASSERT_FALSE(r.is_error()) << r.error_text();
  EXPECT_TRUE(fs::exists(nodes / "empty" / "main.py"));
  // write_text creates half/.git as a folder, so half holds only .git. It still counts as
  // non-empty and its contents survive the refusal.
  write_text(nodes / "half" / ".git" / "unpushed", "work");
  EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", url}, {"target_path", (nodes / "half").string()}})),
            "目标目录已存在且不为空，请先手动删除或更换路径");
  EXPECT_TRUE(fs::exists(nodes / "half" / ".git" / "unpushed"));

  // Targets are folders right inside the Extensions folder; anything else
  // is refused before git runs and nothing there is touched, also through
  // a link that leads out.
  host.events->clear();
  const fs::path outside = work / "outside";
  write_text(outside / "only_git" / ".git" / "HEAD", "ref: refs/heads/main");
  fs::create_directories(nodes / "inner");
  // out_link points outside the Extensions folder, so targets reached through it must be refused
  // even though their path begins inside.
  fs::create_symlink(outside, nodes / "out_link");
  // Cases: a folder outside, a new path outside, a folder nested two levels deep, two paths
  // through the link, and a folder under python that is not the Extensions folder.
  for (const fs::path& t : {outside / "only_git", outside / "new", nodes / "inner" / "deeper", nodes / "out_link" / "only_git",
                            nodes / "out_link" / "new", work / "python" / "models" / "x"}) {
    EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", url}, {"target_path", t.string()}})),
              "非法的克隆路径：只能克隆到 Extensions 目录下")
        << t;
  }
  EXPECT_TRUE(fs::exists(outside / "only_git" / ".git" / "HEAD"));
  EXPECT_FALSE(fs::exists(outside / "new"));
  EXPECT_FALSE(fs::exists(nodes / "inner" / "deeper"));
  EXPECT_TRUE(host.events->of("python-console").empty());

  // A missing repository fails with the exit code turned into the text and
  // leaves no folder.
  host.events->clear();
  // none.git does not exist on the server, so git exits non-zero and the partly created target
  // must be gone.
  auto missing = host.call("git_clone_repository",
                           {{"url", si.server->url("/git/none.git")}, {"target_path", (nodes / "none").string()}});
  EXPECT_EQ(error_of(missing), "Git 克隆执行失败，请在弹出的控制台中查看具体错误");
  EXPECT_FALSE(fs::exists(nodes / "none"));
  EXPECT_EQ(console_lines(*host.events, "clone").back(), "!!! 拉取过程中出现错误，请检查网络或 Git 配置 !!!");

  // Addresses and targets that would change what git does are refused.
  host.events->clear();
  const std::pair<std::string, std::string> refused[] = {
      {"-uhttp://x", "不支持的仓库地址: -uhttp://x"},
      {"ext::sh -c touch% " + (work / "pwned").string(), "不支持的仓库地址: ext::sh -c touch% " + (work / "pwned").string()},
      {"file://elsewhere" + (si.repos / "ext.git").string(), "不支持的本地地址: file://elsewhere" + (si.repos / "ext.git").string()},
  };
  for (const auto& [bad_url, text] : refused) {
    EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", bad_url}, {"target_path", (nodes / "x").string()}})), text);
  }
  // Target names of .git, a leading dash and a parent reference are each refused with the
  // invalid-target text.
  for (const char* bad_target : {"/.git", "/-x", "/../x"}) {
    EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", url}, {"target_path", nodes.string() + bad_target}})),
              "无效的目标路径");
  }
  // The missing marker file shows that the command in the ext:: address never ran.
  EXPECT_FALSE(fs::exists(work / "pwned"));
  EXPECT_TRUE(host.events->of("python-console").empty());

  // Update: git pull in the extension folder.
  si.push_change("second.py");
  host.events->clear();
  auto updated = host.call("update_python_plugin", {{"plugin_id", "ext"}});
  ASSERT_FALSE(updated.is_error()) << updated.error_text();
  EXPECT_TRUE(fs::exists(nodes / "ext" / "second.py"));
  auto ulines = console_lines(*host.events, "update");
  EXPECT_EQ(ulines.front(), "--- Python 扩展插件 Git 更新工具 ---");
  EXPECT_EQ(ulines.back(), "--- 操作成功！ ---");

  fs::create_directories(nodes / "plain");
  EXPECT_EQ(error_of(host.call("update_python_plugin", {{"plugin_id", "plain"}})),
            "该插件目录不是 Git 仓库: " + (nodes / "plain").string());
  EXPECT_EQ(error_of(host.call("update_python_plugin", {{"plugin_id", "../python_env"}})), "非法的插件 ID: ../python_env");
  // Port 1 has nothing listening, so the pull fails and the error reports git's exit code 1.
  git({"remote", "set-url", "origin", "http://127.0.0.1:1/gone.git"}, nodes / "ext");
  EXPECT_EQ(error_of(host.call("update_python_plugin", {{"plugin_id", "ext"}})), "更新失败 (退出码: 1)");
}

TEST(Extensions, InstallFromALocalFolderOrRepository) {
  auto& si = stand_ins();
  fs::path work = scratch("local");
  set_work_dir(work.string());
  Host host;
  fs::path nodes = work / "python" / "fennlow_nodes";

  // A git repository on this machine (here a bare one, by file:// address)
  // is cloned, so it can be updated later.
  const std::string repo_url = "file://" + (si.repos / "ext.git").string();
  auto cloned = host.call("git_clone_repository", {{"url", repo_url}, {"target_path", (nodes / "from-repo").string()}});
  ASSERT_FALSE(cloned.is_error()) << cloned.error_text();
  EXPECT_TRUE(fs::exists(nodes / "from-repo" / "main.py"));
  EXPECT_TRUE(fs::exists(nodes / "from-repo" / ".git"));
  EXPECT_FALSE(host.call("update_python_plugin", {{"plugin_id", "from-repo"}}).is_error());

  // A plain folder (a name with a space, escaped in the address) is copied;
  // a link inside stays a link.
  fs::path plain = work / "my ext";
  write_text(plain / "main.py", "print('hi')\n");
  write_text(plain / "sub" / "data.txt", "d");
  // The copy must keep this as a link rather than copying the content of its target.
  fs::create_symlink("/etc/hostname", plain / "link");
  host.events->clear();
  auto copied = host.call("git_clone_repository",
                          {{"url", "file://" + (work / "my%20ext").string()}, {"target_path", (nodes / "my ext").string()}});
  ASSERT_FALSE(copied.is_error()) << copied.error_text();
  EXPECT_EQ(read_text(nodes / "my ext" / "sub" / "data.txt"), "d");
  EXPECT_TRUE(fs::is_symlink(nodes / "my ext" / "link"));
  auto lines = console_lines(*host.events, "clone");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "--- 复制成功！ ---");

  // A plain path works as well; a missing folder and a folder installed
  // into itself are refused.
  EXPECT_FALSE(host.call("git_clone_repository", {{"url", plain.string()}, {"target_path", (nodes / "again").string()}})
                   .is_error());
  EXPECT_EQ(error_of(host.call("git_clone_repository",
                               {{"url", (work / "none").string()}, {"target_path", (nodes / "none").string()}})),
            "本地扩展目录不存在: " + (work / "none").string());
  // The work folder contains the Extensions folder, so the target would be inside its own source.
  // It is refused and nothing is created.
  EXPECT_EQ(error_of(host.call("git_clone_repository", {{"url", work.string()}, {"target_path", (nodes / "self").string()}})),
            "不能把扩展目录安装到它自己里面");
  EXPECT_FALSE(fs::exists(nodes / "self"));
}

TEST(Extensions, DependenciesWithTheTorchStep) {
  auto& si = stand_ins();
  fs::path work = scratch("deps");
  fs::path root = work / "python";
  {
    // The inner block ends the Provisioner before the host uses the unpacked environment.
    Provisioner p(FENNLOW_STAGE_DIR);
    ASSERT_TRUE(p.unpack(root / "python_env").ok());
  }
  write_text(root / "fennlow_nodes" / "needs" / "requirements.txt", "fennlow-fake==1.0\n# runs on Torch\n");
  write_text(root / "fennlow_nodes" / "bare" / "main.py", "");
  write_text(root / "fennlow_nodes" / "broken" / "requirements.txt", "fennlow-missing==9\n");
  // Files that would pick where packages come from, or whose lines come
  // from elsewhere.
  write_text(root / "fennlow_nodes" / "index" / "requirements.txt",
             "fennlow-fake==1.0\n--extra-index-url " + si.server->url("/simple/") + "\n");
  write_text(work / "secret.txt", "not-a-package\n");
  fs::create_directories(root / "fennlow_nodes" / "linked");
  // The requirements file of "linked" is a link to a file outside the Extensions folder. It must
  // be refused as a link, so secret.txt's package never reaches pip.
  fs::create_symlink(work / "secret.txt", root / "fennlow_nodes" / "linked" / "requirements.txt");
  set_work_dir(work.string());
  // Only the stand-in index: no machine-wide extra wheel folders.
  ::unsetenv("PIP_FIND_LINKS");
  auto settings_with = [&](const std::string& torch_index) {
    Settings s = test_settings();
    s.torch_index = si.server->url(torch_index);
    s.pip_mirror = si.server->url("/simple/");
    return s;
  };
  // pip show exits with success only when the package is installed in the private environment.
  auto installed = [&](const std::string& package) {
    auto out = platform::run_capture({(root / "python_env/bin/python3").string(), "-m", "pip", "show", package});
    return out && out->status.success();
  };

  {  // The torch index has nothing: the torch step fails and stops the command.
    // With /empty/ as torch index the torch step fails, the requirements step never starts, and
    // fennlow-fake stays uninstalled.
    Host host(settings_with("/empty/"));
    EXPECT_EQ(error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", "needs"}})),
              "torch+cu128 安装失败 (退出码: 1)");
    auto torch = console_lines(*host.events, "torch");
    ASSERT_FALSE(torch.empty());
    EXPECT_EQ(torch.front(), "--- Python torch+cu128 依赖库缺失安装 ---");
    EXPECT_EQ(torch.back(), "!!! torch+cu128 安装过程中出现错误 !!!");
    EXPECT_TRUE(console_lines(*host.events, "requirements").empty());
    EXPECT_FALSE(installed("fennlow-fake"));
  }
  {  // Torch from its index, then the requirements from the mirror.
    Host host(settings_with("/simple/"));
    auto r = host.call("install_python_plugin_dependencies", {{"plugin_id", "needs"}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    EXPECT_EQ(console_lines(*host.events, "torch").back(), "--- torch+cu128 安装成功！ ---");
    auto req = console_lines(*host.events, "requirements");
    EXPECT_EQ(req.front(), "--- Python 扩展依赖安装工具 ---");
    EXPECT_EQ(req.back(), "--- 操作成功！ ---");
    for (const char* p : {"torch", "torchvision", "torchaudio", "fennlow-fake"}) EXPECT_TRUE(installed(p)) << p;
    // What the installation added is recorded for the extension screen.
    auto packages = host.call("get_python_plugin_packages");
    ASSERT_FALSE(packages.is_error()) << packages.error_text();
    std::set<std::string> names;
    // Entries are "Name version"; the text before the first space is the distribution name.
    for (const Json& p : packages.json()["needs"]) names.insert(p.get<std::string>().substr(0, p.get<std::string>().find(' ')));
    for (const char* p : {"torch", "torchvision", "torchaudio", "fennlow-fake"}) EXPECT_TRUE(names.count(p)) << p;
  }
  {  // Options and links refuse the file before pip runs; the console names why.
    Host host(settings_with("/simple/"));
    struct Case {
      const char* id;
      std::string error;
    };
    for (const Case& k :
         {Case{"index", "requirements.txt 第 2 行不是普通的依赖声明（只接受包名、extras、版本约束和环境标记，"
                        "不接受选项、网址或路径）: --extra-index-url " + si.server->url("/simple/")},
          Case{"linked", "requirements.txt 是符号链接，已拒绝: " +
                             (root / "fennlow_nodes" / "linked" / "requirements.txt").string()}}) {
      SCOPED_TRACE(k.id);
      host.events->clear();
      EXPECT_EQ(error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", k.id}})), k.error);
      auto lines = console_lines(*host.events, "requirements");
      // The same error text is also written to the console, so the user sees why the file was
      // refused.
      EXPECT_NE(std::find(lines.begin(), lines.end(), k.error), lines.end());
      // No torch lines: the refusal happens before the torch step, even though torch is already
      // installed by this point.
      EXPECT_TRUE(console_lines(*host.events, "torch").empty());
    }
    EXPECT_FALSE(installed("not-a-package"));
    // Uninstalling says which of its packages stay in the environment.
    auto gone = host.call("uninstall_python_plugin", {{"plugin_id", "needs"}});
    ASSERT_FALSE(gone.is_error()) << gone.error_text();
    std::set<std::string> remaining;
    for (const Json& p : gone.json()["remaining_packages"]) remaining.insert(p.get<std::string>().substr(0, p.get<std::string>().find(' ')));
    for (const char* p : {"torch", "fennlow-fake"}) EXPECT_TRUE(remaining.count(p)) << p;
    EXPECT_FALSE(host.call("get_python_plugin_packages").json().contains("needs"));
    // Uninstalling removed the needs folder, so its requirements file is written again for the
    // next block.
    write_text(root / "fennlow_nodes" / "needs" / "requirements.txt", "fennlow-fake==1.0\n# runs on Torch\n");
  }
  {  // Torch present: only the requirements step runs.
    // Torch is already installed, so the empty torch index is never asked and the call succeeds.
    Host host(settings_with("/empty/"));
    auto r = host.call("install_python_plugin_dependencies", {{"plugin_id", "needs"}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    EXPECT_TRUE(console_lines(*host.events, "torch").empty());
    EXPECT_FALSE(console_lines(*host.events, "requirements").empty());

    // fennlow-missing is not on the index, so pip exits 1 and that code appears in the text.
    EXPECT_EQ(error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", "broken"}})),
              "依赖安装失败 (退出码: 1)");
    host.events->clear();
    // With no requirements file nothing runs and no console event is sent.
    EXPECT_FALSE(host.call("install_python_plugin_dependencies", {{"plugin_id", "bare"}}).is_error());
    EXPECT_TRUE(host.events->of("python-console").empty());
    EXPECT_EQ(error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", "gone"}})),
              "插件目录不存在: " + (root / "fennlow_nodes" / "gone").string());
    EXPECT_EQ(error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", ".."}})), "非法的插件 ID: ..");
  }
  {  // Offline (the index does not answer): what is installed already is
     // reported as such without pip; what is not fails at once, saying why.
    Settings offline = settings_with("/empty/");
    offline.pip_mirror = "http://127.0.0.1:1/simple/";
    Host host(offline);
    auto r = host.call("install_python_plugin_dependencies", {{"plugin_id", "needs"}});
    ASSERT_FALSE(r.is_error()) << r.error_text();
    // Everything in "needs" is already installed, so the satisfied check answers without pip or
    // the network.
    EXPECT_EQ(console_lines(*host.events, "requirements").back(), "--- 所有依赖均已满足，无需安装 ---");
    host.events->clear();
    const std::string error = error_of(host.call("install_python_plugin_dependencies", {{"plugin_id", "broken"}}));
    // rfind(prefix, 0) == 0 checks only the prefix, because the transport text after it differs
    // between systems.
    EXPECT_EQ(error.rfind("无法安装依赖，请检查网络连接: 无法连接软件包索引 http://127.0.0.1:1/simple/: ", 0), 0u) << error;
    auto req = console_lines(*host.events, "requirements");
    ASSERT_FALSE(req.empty());
    // The console's last line is the error text framed by "!!! " and " !!!".
    EXPECT_EQ(req.back(), "!!! " + error + " !!!");
  }
}

TEST(Extensions, CatalogueAnswers) {
  auto& si = stand_ins();
  Settings settings = test_settings();
  // Short enough that /hang fails within the test and not after the default ten seconds.
  settings.catalogue_timeout = 700ms;
  Host host(settings);
  auto fetch = [&](const std::string& url) { return host.call("fetch_remote_python_extensions", {{"url", url}}); };

  auto ok = fetch(si.server->url("/catalogue.json"));
  ASSERT_FALSE(ok.is_error()) << ok.error_text();
  EXPECT_EQ(ok.json()["extensions"][0]["name"], "演示");
  // A redirect to a path on the same server is followed and gives the same answer as the direct
  // request.
  auto redirected = fetch(si.server->url("/redirect?to=/catalogue.json"));
  ASSERT_FALSE(redirected.is_error()) << redirected.error_text();
  EXPECT_EQ(redirected.json(), ok.json());

  EXPECT_EQ(error_of(fetch(si.server->url("/status/404"))), "请求失败: HTTP 404");
  EXPECT_EQ(error_of(fetch(si.server->url("/status/500"))), "请求失败: HTTP 500");
  // /big sends more than catalogue_limit, which is 16u << 20 = 16,777,216 bytes.
  EXPECT_EQ(error_of(fetch(si.server->url("/big"))), "请求失败: 响应超过 16 MiB 上限");
  EXPECT_EQ(error_of(fetch(si.server->url("/not-json.txt"))).rfind("解析 JSON 失败: ", 0), 0u);
  // A closed port, a hanging server cut off by the 700 ms timeout, a file address, a redirect to a
  // file address and an ftp address all fail with the request-failure prefix.
  for (const std::string& url : {std::string("http://127.0.0.1:1/x.json"), si.server->url("/hang"),
                                 std::string("file:///etc/passwd"), si.server->url("/redirect?to=file:///etc/passwd"),
                                 std::string("ftp://127.0.0.1/x")}) {
    EXPECT_EQ(error_of(fetch(url)).rfind("请求失败: ", 0), 0u) << url << ": " << error_of(fetch(url));
  }
}

// Every JSON the host reads from disk or the network goes through the
// limited parser: 60,000 levels (which used to end the host) fail with the
// command's text, and a list cache that deep is passed over.
TEST(Extensions, DeepJsonFromDiskAndNetworkIsRefused) {
  auto& si = stand_ins();
  // 60,000 opening brackets and 60,000 closing ones, 120,000 characters nested far past the
  // 512-level limit.
  const std::string deep = std::string(60000, '[') + std::string(60000, ']');
  write_text(si.site / "deep.json", deep);
  fs::path work = scratch("deep");
  set_work_dir(work.string());
  // Both the list cache and an extension's manifest on disk get the same deep text.
  write_text(work / "python" / "plugins.json", deep);
  write_text(work / "python" / "fennlow_nodes" / "deep" / "manifest.json", deep);
  Host host;
  const std::string nested = "JSON nested deeper than 512 levels";
  EXPECT_EQ(error_of(host.call("fetch_remote_python_extensions", {{"url", si.server->url("/deep.json")}})),
            "解析 JSON 失败: " + nested);
  EXPECT_EQ(error_of(host.call("get_python_plugin_manifest", {{"path", "fennlow_nodes/deep"}})),
            "解析插件详情失败: " + nested);
  // The deep list cache is skipped, so the listing is empty with python_version "unknown" instead
  // of an error.
  auto listed = host.call("get_python_plugins", {{"enable_gateway", false}});
  ASSERT_FALSE(listed.is_error()) << listed.error_text();
  EXPECT_EQ(listed.json().dump(), R"({"plugins":{},"errors":{},"python_version":"unknown"})");
}

TEST(Extensions, UninstallGuard) {
  fs::path work = scratch("uninstall");
  fs::path nodes = work / "python" / "fennlow_nodes";
  fs::path outside = scratch("outside");
  write_text(outside / "keep.txt", "x");
  write_text(work / "python" / "models" / "m.bin", "x");
  write_text(nodes / "real" / "main.py", "x");
  write_text(nodes / "kept" / "main.py", "x");
  // out points to a folder outside the Extensions folder; alias points to another extension inside
  // it.
  fs::create_directory_symlink(outside, nodes / "out");
  fs::create_directory_symlink(nodes / "kept", nodes / "alias");
  set_work_dir(work.string());
  Host host;
  auto uninstall = [&](const std::string& id) { return error_of(host.call("uninstall_python_plugin", {{"plugin_id", id}})); };

  EXPECT_EQ(uninstall("../models"), "非法的插件 ID: ../models");
  // An empty ID is refused; otherwise it would name the Extensions folder itself.
  EXPECT_EQ(uninstall(""), "非法的插件 ID: ");
  // The link's target lies outside the Extensions folder, so deleting through it is refused and
  // outside/keep.txt survives.
  EXPECT_EQ(uninstall("out"), "非法的删除路径：只能删除 Extensions 目录下的内容");
  EXPECT_EQ(uninstall("gone"), "插件目录不存在: " + (nodes / "gone").string());
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_TRUE(fs::exists(work / "python" / "models" / "m.bin"));

  EXPECT_EQ(uninstall("real"), "(no error)");
  EXPECT_FALSE(fs::exists(nodes / "real"));
  EXPECT_EQ(uninstall("alias"), "(no error)");  // the link goes, its target stays
  // symlink_status looks at the link itself, so this checks that the link entry is gone, not only
  // that it no longer resolves.
  EXPECT_FALSE(fs::exists(fs::symlink_status(nodes / "alias")));
  EXPECT_TRUE(fs::exists(nodes / "kept" / "main.py"));
}

TEST(Extensions, ListAndManifest) {
  set_work_dir(ready_work_dir().string());
  fs::path root = ready_work_dir() / "python";
  Host host;
  // A broken list cache with the gateway not allowed gives an empty listing and starts no gateway.
  write_text(root / "plugins.json", "{broken");
  auto empty = host.call("get_python_plugins", {{"enable_gateway", false}});
  ASSERT_FALSE(empty.is_error());
  EXPECT_EQ(empty.json().dump(), R"({"plugins":{},"errors":{},"python_version":"unknown"})");
  EXPECT_EQ(host.manager->current(), nullptr);

  // Allowing the gateway asks it for the plugin list, which here includes the probe extension.
  auto asked = host.call("get_python_plugins", {{"enable_gateway", true}});
  ASSERT_FALSE(asked.is_error()) << asked.error_text();
  EXPECT_EQ(asked.json()["plugins"]["probe"]["name"], "探针");
  // Stopping the gateway first means the next answer can only come from what the previous call
  // stored.
  host.manager->stop_gateway();
  auto cached = host.call("get_python_plugins", {{"enable_gateway", true}});
  ASSERT_FALSE(cached.is_error());
  EXPECT_EQ(cached.json()["plugins"], asked.json()["plugins"]);
  EXPECT_EQ(host.manager->current(), nullptr);  // served from the cache

  auto manifest = host.call("get_python_plugin_manifest", {{"path", "fennlow_nodes/probe"}});
  ASSERT_FALSE(manifest.is_error()) << manifest.error_text();
  EXPECT_EQ(manifest.json()["id"], "probe");
  // A missing manifest is reported with the full manifest.json path under the work folder.
  EXPECT_EQ(error_of(host.call("get_python_plugin_manifest", {{"path", "fennlow_nodes/none"}})),
            "插件详情文件不存在: " + (root / "fennlow_nodes/none/manifest.json").string());
}

}  // namespace
}  // namespace fennlow::python::testing
