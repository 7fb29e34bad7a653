// Stage 1, stage 2 and the commands in fresh processes with a prepared
// environment (HOME, XDG folders, PATH) in a scratch folder. The stages
// change PATH and keep process-wide state, so every case starts the driver
// (driver.cpp) as a child and reads back its log lines and results.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/ffmpeg_env/tests/fixture.hpp"
#include "platform/process.hpp"

namespace fennlow::ffmpeg_env {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;
using testing::TempTree;

// Prefix that every stage log line in the driver's output carries; tagged() adds it to expected
// texts.
const std::string kTag = "[FFmpegEnv] ";

// One driver operation as parsed back: its name, the JSON after its marker, and the output lines
// printed while it ran.
struct Step {
  std::string op;
  Json result;
  Lines out;  // standard output lines the operation printed
  Lines err;  // standard error lines
};

// steps holds one entry per requested operation plus a trailing "state" entry. at() makes a bad
// index fail the test instead of reading out of range.
struct DriverRun {
  std::vector<Step> steps;  // the last one is "state"
  const Step& step(std::size_t i) const { return steps.at(i); }
  const Json& state() const { return steps.back().result; }
};

// Splits on '\n' and keeps empty lines. A final line without a newline is still returned, while a
// trailing newline adds no extra empty line.
Lines split_lines(const std::string& text) {
  Lines out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Stdout lines are buffered until a line starting "@@" closes a step as "@@op json". For example,
// "a", "@@status {...}", "b", "@@state {...}" gives step "status" with out ["a"] and step "state"
// with out ["b"]. Lines after the last marker are dropped.
DriverRun parse(const std::string& out, const std::string& err) {
  DriverRun run;
  Lines pending;
  for (const auto& line : split_lines(out)) {
    if (line.rfind("@@", 0) != 0) {
      pending.push_back(line);
      continue;
    }
    auto space = line.find(' ');
    Step s;
    s.op = line.substr(2, space - 2);
    s.result = Json::parse(line.substr(space + 1));
    s.out = std::move(pending);
    pending.clear();
    run.steps.push_back(std::move(s));
  }
  // Stderr has its own "@@" markers in step order. Each marker moves to the next step, so the
  // lines between markers are given to the step at that index. Lines past the last parsed step are
  // dropped.
  std::size_t i = 0;
  for (const auto& line : split_lines(err)) {
    if (line.rfind("@@", 0) == 0) {
      ++i;
    } else if (i < run.steps.size()) {
      run.steps[i].err.push_back(line);
    }
  }
  return run;
}

Lines tagged(const Lines& texts) {
  Lines out;
  for (const auto& t : texts) out.push_back(kTag + t);
  return out;
}

bool contains(const Lines& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// PATH entries are colon-separated, so this is the entry that the stages prepend to. With no colon
// it is the whole value.
std::string first_path_entry(const Json& state) {
  std::string p = state["PATH"];
  return p.substr(0, p.find(':'));
}

// The three lines a scan always prints first, before any per-product line. Tests compare against
// them to tell whether a scan started.
const Lines kScanStart = tagged({
    "第二阶段：开始扫描已安装的第三方视频软件中是否有 FFmpeg...",
    "正在从桌面快捷方式和安装目录按优先级扫描 FFmpeg...",
    "正在获取系统安装软件注册表缓存...",
});

// Closing lines of a scan that matched nothing.
const Lines kScanNothing = tagged({
    "未能在任何已安装视频软件中扫描到 ffmpeg.exe。",
    "第二阶段：未能在任何已安装的第三方视频软件中匹配到 ffmpeg.exe。",
});

// Every test drives a fresh child process with this environment. PATH points at an empty folder,
// so no system FFmpeg is visible unless a case adds one.
class Stages : public ::testing::Test {
 protected:
  // The folders are created before env names them. Cases that wipe "home" or "sysdata" call SetUp
  // again, which also resets env, including any PATH change a case made.
  void SetUp() override {
    t.dir("home");
    t.dir("sysdata");
    t.dir("bin");  // PATH holds nothing useful unless a case adds to it
    env = {
        {"HOME", (t / "home").string()},
        {"XDG_DATA_HOME", (t / "home/.local/share").string()},
        {"XDG_CONFIG_HOME", (t / "home/.config").string()},
        {"XDG_DATA_DIRS", (t / "sysdata").string()},
        {"PATH", (t / "bin").string()},
    };
  }

  // Starts the driver with the operations as arguments and env as extra environment, then expects
  // exit code 0 and one step per operation plus "state". When the count is wrong, the failure is
  // already recorded. Padding the steps with empty ones lets the test's later step() and state()
  // calls run without throwing.
  DriverRun drive(const std::vector<std::string>& ops) {
    std::vector<std::string> argv{FFMPEG_ENV_DRIVER};
    argv.insert(argv.end(), ops.begin(), ops.end());
    platform::ProcessOptions options;
    options.extra_env = env;
    auto out = platform::run_capture(argv, options);
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_EQ(out->status.code, 0) << out->err;
    DriverRun run = parse(out->out, out->err);
    EXPECT_EQ(run.steps.size(), ops.size() + 1) << out->out << out->err;
    if (run.steps.size() != ops.size() + 1) run.steps.resize(ops.size() + 1);
    return run;
  }

  // The PATH handed to the child, to compare against the PATH it reports in "state".
  std::string path_value() const { return env.at("PATH"); }

  TempTree t;
  std::map<std::string, std::string> env;
};

// The system copy on PATH wins, and the resource copy under "app" is not used. PATH is left as
// given, and the later scan answers true without printing or scanning.
TEST_F(Stages, FfmpegAlreadyOnPathIsUsedAndRemembered) {
  fs::path ffmpeg = t.fake_ffmpeg("sys/ffmpeg");
  env["PATH"] = (t / "sys").string() + ":" + (t / "bin").string();
  fs::path app = t.dir("app");  // a resource copy that must not be touched
  t.fake_ffmpeg("app/resources/ffmpeg/ffmpeg");

  auto run = drive({"stage1=" + app.string(), "status", "scan"});
  EXPECT_EQ(run.step(0).out, tagged({"第一阶段：系统已存在可用的 FFmpeg，配置成功。"}));
  EXPECT_TRUE(run.step(0).err.empty());
  EXPECT_EQ(run.step(1).result["ok"],
            (Json{{"available", true}, {"phase1_success", true}, {"phase2_success", false},
                  {"phase2_scanned", false}, {"path", ffmpeg.string()}}));
  // Stage 2 after a successful stage 1: true at once, nothing scanned.
  EXPECT_EQ(run.step(2).result["ok"], true);
  EXPECT_TRUE(run.step(2).out.empty());
  EXPECT_EQ(run.state()["PATH"], path_value());
  EXPECT_EQ(run.state()["phase2_scanned"], false);
}

// Each case prepares its own "app" folder and returns the stage1 operation to run. The folder is
// removed first because all cases share one TempTree.
TEST_F(Stages, ResourceCopyAtStartUp) {
  struct Case {
    const char* name;
    std::function<std::string()> prepare;  // returns the stage1 operation
    Lines out;
    Lines err;
    bool success;
    bool path_prepended;
  };
  const fs::path exe = t / "app/resources/ffmpeg/ffmpeg";
  const std::string found = "第一阶段：找到内置 FFmpeg 可执行文件: " + exe.string();
  const std::string none = "第一阶段：系统中未检测到可用的 FFmpeg，尝试寻找内置打包的 FFmpeg...";
  const std::string added = "第一阶段：成功将内置 FFmpeg 目录添加到 PATH 中。";
  const Lines missing = tagged({"第一阶段：未在内置资源目录中找到 FFmpeg (期望路径: " + exe.string() + ")",
                                "第一阶段：后续将尝试在第三方应用中寻找 FFmpeg.exe !"});
  const std::string app = "stage1=" + (t / "app").string();
  // The resource folder is put on PATH whenever the file exists, even if the probe then fails. A
  // missing file, or a folder with that name, leaves PATH alone. "stage1-error=" makes the
  // resource lookup fail with the given text.
  const Case cases[] = {
      {"works", [&] { t.fake_ffmpeg(exe.lexically_relative(t.root()), 0); return app; },
       tagged({none, found, added, "第一阶段：内置 FFmpeg 配置成功且可用！"}), {}, true, true},
      {"present but broken", [&] { t.fake_ffmpeg(exe.lexically_relative(t.root()), 1); return app; },
       tagged({none, found, added}), tagged({"第一阶段：已设置环境变量但内置 FFmpeg 依然不可用。"}), false,
       true},
      {"missing", [&] { t.dir("app"); return app; }, tagged({none}), missing, false, false},
      {"a folder, not a file", [&] { t.dir("app/resources/ffmpeg/ffmpeg"); return app; }, tagged({none}),
       missing, false, false},
      {"resource directory unavailable", [&] { return std::string("stage1-error=no executable path"); },
       tagged({none}), tagged({"第一阶段：无法获取资源目录: no executable path"}), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t / "app");
    auto run = drive({c.prepare()});
    EXPECT_EQ(run.step(0).out, c.out);
    EXPECT_EQ(run.step(0).err, c.err);
    const Json& st = run.state();
    EXPECT_EQ(st["phase1_success"], c.success);
    EXPECT_EQ(st["path"], c.success ? Json(exe.string()) : Json(nullptr));
    // For example, a success gives "<root>/app/resources/ffmpeg" followed by ":" and then the
    // original "<root>/bin".
    EXPECT_EQ(st["PATH"], c.path_prepended ? exe.parent_path().string() + ":" + path_value() : path_value());
    // Stage 2 never runs on start-up.
    EXPECT_EQ(st["phase2_scanned"], false);
  }
}

// The executable is found, so two output lines appear, but joining fails. Only the join error goes
// to standard error, PATH stays unchanged and stage 1 reports failure.
TEST_F(Stages, ResourceFolderThatCannotBeListedOnPathFailsTheJoin) {
  // ':' separates PATH entries on Linux and cannot be quoted.
  fs::path exe = t.fake_ffmpeg("odd:dir/resources/ffmpeg/ffmpeg");
  auto run = drive({"stage1=" + (t / "odd:dir").string()});
  ASSERT_EQ(run.step(0).out.size(), 2u);
  EXPECT_EQ(run.step(0).out[1], kTag + "第一阶段：找到内置 FFmpeg 可执行文件: " + exe.string());
  ASSERT_EQ(run.step(0).err.size(), 1u);
  EXPECT_EQ(run.step(0).err[0].rfind(kTag + "第一阶段：拼接环境变量路径失败: ", 0), 0u) << run.step(0).err[0];
  EXPECT_EQ(run.state()["PATH"], path_value());
  EXPECT_EQ(run.state()["phase1_success"], false);
}

// The first scan lists every product in priority order and ends with the nothing-found lines. The
// second scan and "ensure" answer from the remembered result with no output, the scan as {"ok":
// false} and ensure as a bare false.
TEST_F(Stages, ScanRunsOncePerProcess) {
  auto run = drive({"scan", "scan", "ensure", "status"});
  Lines expected = kScanStart;
  for (const char* p : {"jianyingpro", "resolve", "capcut", "xiaowan", "formatfactory", "losslesscut",
                        "obs64", "shotcut"}) {
    expected.push_back(kTag + "正在扫描软件: " + p);
  }
  expected.insert(expected.end(), kScanNothing.begin(), kScanNothing.end());
  EXPECT_EQ(run.step(0).out, expected);
  EXPECT_EQ(run.step(0).result["ok"], false);
  for (std::size_t i : {1u, 2u}) {
    const Json expected_result = i == 1 ? Json{{"ok", false}} : Json(false);
    EXPECT_EQ(run.step(i).result, expected_result);
    EXPECT_TRUE(run.step(i).out.empty()) << run.step(i).op;
  }
  EXPECT_EQ(run.step(3).result["ok"]["phase2_scanned"], true);
  EXPECT_EQ(run.step(3).result["ok"]["phase2_success"], false);
}

// Each case prepares one kind of source and returns the FFmpeg it expects. In order: a desktop
// launcher, a desktop folder renamed in user-dirs.dirs, an applications sub-folder whose bare
// program name resolves through PATH, a quoted Path= value, a well-known home folder, and a user
// flatpak tree.
TEST_F(Stages, ScanFindsFfmpegThroughEachKindOfSource) {
  struct Case {
    const char* name;
    std::function<fs::path()> prepare;  // returns the FFmpeg that must be found
    const char* product;
  };
  const Case cases[] = {
      {"desktop launcher", [&] {
         fs::path program = t.program("apps/Jianying Pro/JianyingPro", "exit 0");
         t.desktop_entry("home/Desktop/剪映专业版.desktop", "\"" + program.string() + "\" %U");
         return t.fake_ffmpeg("apps/Jianying Pro/tools/bin/ffmpeg");
       }, "jianyingpro"},
      {"desktop folder named by user-dirs.dirs", [&] {
         t.file("home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
         fs::path program = t.program("apps/capcut/CapCut", "exit 0");
         t.desktop_entry("home/桌面/CapCut.desktop", program.string());
         return t.fake_ffmpeg("apps/capcut/ffmpeg");
       }, "capcut"},
      {"applications sub-folder, bare program name", [&] {
         t.program("pathbin/obs", "exit 0");
         env["PATH"] = (t / "pathbin").string();
         t.desktop_entry("sysdata/applications/kde/com.obsproject.Studio.desktop", "obs %U");
         return t.fake_ffmpeg("pathbin/ffmpeg");
       }, "obs64"},
      {"inventory: quoted Path= of an entry", [&] {
         t.desktop_entry("home/.local/share/applications/video.desktop", "not-installed %F", "",
                         "\"" + (t / "Lossless Cut").string() + "\"");
         return t.fake_ffmpeg("Lossless Cut/resources/ffmpeg");
       }, "losslesscut"},
      {"well-known folder in the home folder", [&] {
         return t.fake_ffmpeg("home/Shotcut/Shotcut.app/ffmpeg");
       }, "shotcut"},
      {"user flatpak tree", [&] {
         return t.fake_ffmpeg("home/.local/share/flatpak/app/com.obsproject.Studio/current/active/files/bin/ffmpeg");
       }, "obs64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(t / "home");
    fs::remove_all(t / "sysdata");
    fs::remove_all(t / "apps");
    SetUp();
    const fs::path ffmpeg = c.prepare();
    // After the scan, "run" starts FFmpeg with two arguments, one holding a space and one holding
    // both quote kinds. The expected output gives one line per argument, so exactly two lines
    // shows neither was split nor altered.
    auto run = drive({"scan", "run=[\"a b\", \"it's \\\"q\\\"\"]", "status"});
    const Lines& out = run.step(0).out;
    EXPECT_EQ(run.step(0).result["ok"], true);
    EXPECT_TRUE(contains(out, kTag + "成功匹配高优先级软件 " + c.product + "，获取到 ffmpeg.exe: " + ffmpeg.string()));
    EXPECT_TRUE(contains(out, kTag + "第二阶段：成功将第三方视频软件的 FFmpeg 目录 " +
                                  ffmpeg.parent_path().string() + " 添加到 PATH 中。"));
    EXPECT_EQ(out.back(), kTag + "第二阶段：第三方视频软件 FFmpeg 扫描并配置成功！");
    // The found FFmpeg's folder must come first in PATH, ahead of the original entries.
    EXPECT_EQ(first_path_entry(run.state()), ffmpeg.parent_path().string());
    // The runner starts the remembered FFmpeg; each argument arrives whole.
    EXPECT_EQ(run.step(1).result, (Json{{"ok", "a b\nit's \"q\"\n"}}));
    EXPECT_EQ(run.step(2).result["ok"],
              (Json{{"available", true}, {"phase1_success", false}, {"phase2_success", true},
                    {"phase2_scanned", true}, {"path", ffmpeg.string()}}));
  }
}

// The Exec line names a program that does not exist. The logged candidate folder is the one
// holding the program passed as the third argument. The FFmpeg found there fails its probe, yet
// the scan stops: no later product is scanned, and the result is false.
TEST_F(Stages, FirstFfmpegFoundDecidesEvenWhenItFailsTheProbe) {
  // Resolve (second in priority) carries a broken FFmpeg; LosslessCut, later,
  // a working one.
  t.program("opt/resolve/bin/resolve", "exit 0");
  fs::path broken = t.fake_ffmpeg("opt/resolve/bin/ffmpeg", 1);
  t.desktop_entry("home/.local/share/applications/com.blackmagicdesign.resolve.desktop",
                  "/opt/elsewhere/resolve %u", (t / "opt/resolve/bin/resolve").string());
  t.fake_ffmpeg("losslesscut/ffmpeg");
  t.desktop_entry("sysdata/applications/losslesscut.desktop", "", "", (t / "losslesscut").string());

  // "ensure" answers false without scanning again, and "run" reports the not-found text because no
  // working path is remembered.
  auto run = drive({"scan", "ensure", "run=[\"-version\"]"});
  const Lines& out = run.step(0).out;
  EXPECT_EQ(run.step(0).result["ok"], false);
  EXPECT_TRUE(contains(out, kTag + "resolve 收集到的候选目录（已按优先级排序）: [\"" +
                                (t / "opt/resolve/bin").string() + "\"]"));
  EXPECT_TRUE(contains(out, kTag + "成功匹配高优先级软件 resolve，获取到 ffmpeg.exe: " + broken.string()));
  EXPECT_FALSE(contains(out, kTag + "正在扫描软件: losslesscut"));
  EXPECT_TRUE(run.step(0).err.empty());
  EXPECT_EQ(first_path_entry(run.state()), broken.parent_path().string());
  // Later requests neither scan again nor succeed.
  EXPECT_EQ(run.step(1).result, false);
  EXPECT_TRUE(run.step(1).out.empty());
  EXPECT_EQ(run.step(2).result, (Json{{"error", "系统中未找到可用的 FFmpeg，请检查安装。"}}));
  EXPECT_EQ(run.state()["phase2_success"], false);
  EXPECT_EQ(run.state()["path"], nullptr);
}

TEST_F(Stages, UpperCaseFfmpegIsFoundAndPutFirstOnPath) {
  t.program("apps/shotcut/shotcut", "exit 0");
  fs::path upper = t.fake_ffmpeg("apps/shotcut/FFMPEG");
  t.desktop_entry("home/Desktop/Shotcut.desktop", (t / "apps/shotcut/shotcut").string() + " %F");
  // The scan matches FFMPEG regardless of case and still prepends its folder to PATH. Only the
  // probe afterwards fails.
  auto run = drive({"scan"});
  EXPECT_TRUE(contains(run.step(0).out, kTag + "成功匹配高优先级软件 shotcut，获取到 ffmpeg.exe: " + upper.string()));
  EXPECT_EQ(first_path_entry(run.state()), upper.parent_path().string());
  // File names are case-sensitive here: the bare name `ffmpeg` that every
  // caller starts does not reach FFMPEG, so the probe fails and the scan
  // reports it instead of claiming success.
  EXPECT_EQ(run.step(0).result["ok"], false);
  EXPECT_EQ(run.state()["path"], nullptr);
}

// "unset-path" removes PATH before the scan. The match is still found and logged as the last line
// with nothing on standard error, but PATH stays unset and the result is false.
TEST_F(Stages, ScanWithoutPathFindsButCannotUseTheFfmpeg) {
  t.program("apps/shotcut/shotcut", "exit 0");
  fs::path ffmpeg = t.fake_ffmpeg("apps/shotcut/ffmpeg");
  t.desktop_entry("home/Desktop/Shotcut.desktop", (t / "apps/shotcut/shotcut").string());
  auto run = drive({"unset-path", "scan"});
  const Lines& out = run.step(1).out;
  EXPECT_EQ(out.back(), kTag + "成功匹配高优先级软件 shotcut，获取到 ffmpeg.exe: " + ffmpeg.string());
  EXPECT_TRUE(run.step(1).err.empty());
  EXPECT_EQ(run.step(1).result["ok"], false);
  EXPECT_EQ(run.state()["PATH"], nullptr);
  EXPECT_EQ(run.state()["phase2_success"], false);
  EXPECT_EQ(run.state()["path"], nullptr);
}

// The remembered path survives the file's removal. The runner then reports the operating system's
// start error rather than the not-found text.
TEST_F(Stages, RunnerReportsAnFfmpegThatCannotBeStarted) {
  fs::path ffmpeg = t.fake_ffmpeg("sys/ffmpeg");
  env["PATH"] = (t / "sys").string();
  // Found and remembered at start-up, then removed.
  auto run = drive({"stage1=" + (t / "app").string(), "remove=" + ffmpeg.string(), "run=[\"-version\"]"});
  EXPECT_EQ(run.step(1).result, true);
  EXPECT_EQ(run.step(2).result, (Json{{"error", "无法启动 FFmpeg: No such file or directory"}}));
}

// The first run finds nothing, starts one scan (shown by its opening lines) and then fails. The
// second run fails at once without output, because the scan already happened in this process.
TEST_F(Stages, RunnerScansOnceBeforeGivingUp) {
  auto run = drive({"run=[\"-version\"]", "run=[\"-version\"]"});
  const Json not_found = {{"error", "系统中未找到可用的 FFmpeg，请检查安装。"}};
  EXPECT_EQ(run.step(0).result, not_found);
  EXPECT_EQ(Lines(run.step(0).out.begin(), run.step(0).out.begin() + 3), kScanStart);
  EXPECT_EQ(run.step(1).result, not_found);
  EXPECT_TRUE(run.step(1).out.empty());
}

// All three answers are expected to be negative here. The run and the second scan must return
// while the first is still blocked, and the first scan must also finish.
TEST_F(Stages, ARunningScanDoesNotHoldUpOtherCallers) {
  // The driver blocks the first scan inside its sources; a run and a second
  // scan must answer while it is still blocked.
  auto run = drive({"scan-while-blocked"});
  EXPECT_EQ(run.step(0).result["run_during_scan"], (Json{{"error", "系统中未找到可用的 FFmpeg，请检查安装。"}}));
  EXPECT_EQ(run.step(0).result["scan_during_scan"], false);
  EXPECT_EQ(run.step(0).result["first_scan"], false);
}

// Uses the real system FFmpeg. "start" runs stage 1, and status reports the absolute path found
// through PATH, not the bare name.
TEST_F(Stages, StartUpWithTheSystemFfmpegReportsItsFullPath) {
  env["PATH"] = "/usr/bin:/bin";
  auto run = drive({"start", "status"});
  EXPECT_EQ(run.step(0).out, tagged({"第一阶段：系统已存在可用的 FFmpeg，配置成功。"}));
  const Json& status = run.step(1).result["ok"];
  EXPECT_EQ(status["available"], true);
  EXPECT_EQ(status["phase1_success"], true);
  EXPECT_EQ(status["phase2_scanned"], false);
  EXPECT_EQ(status["path"], "/usr/bin/ffmpeg");
}

// Start-up hands stage 1 to a worker; whoever asks about FFmpeg before it
// has finished gets the answer it leaves, not the state before it.
TEST_F(Stages, QuestionsWaitForStageOneRunningOnAWorker) {
  // Each question gets its own driver run. The stage-one line appears in step 1's output, which
  // shows the question waited for the worker to finish. The final state then holds stage 1's
  // result.
  env["PATH"] = "/usr/bin:/bin";
  for (const char* question : {"status", "probe", "run=[\"-version\"]"}) {
    SCOPED_TRACE(question);
    auto run = drive({"start-late", question});
    EXPECT_EQ(run.step(1).out, tagged({"第一阶段：系统已存在可用的 FFmpeg，配置成功。"}));
    const Json& st = run.state();
    EXPECT_EQ(st["phase1_success"], true);
    EXPECT_EQ(st["path"], "/usr/bin/ffmpeg");
    if (std::string(question) == "status") {
      EXPECT_EQ(run.step(1).result["ok"]["phase1_success"], true);
      EXPECT_EQ(run.step(1).result["ok"]["path"], "/usr/bin/ffmpeg");
    }
  }
}

}  // namespace
}  // namespace fennlow::ffmpeg_env
