// The host.* rows through the real dispatcher, without a desktop: argument
// checks, the store, and the errors of commands that need a window.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "lib/runtime/events.hpp"
#include "shell/commands.hpp"
#include "shell/page_dialogs.hpp"

namespace fs = std::filesystem;
using namespace fennlow;

namespace {

class ShellCommands : public ::testing::Test {
 protected:
  // Each test process gets its own folder named after its pid. XDG_DATA_HOME points there, so the
  // app data folder, and the page store cached on first use, land under it; the store test looks
  // for data_/com.fennlow.video/stores.
  static void SetUpTestSuite() {
    data_ = fs::temp_directory_path() / ("fennlow-shell-cmd-" + std::to_string(::getpid()));
    fs::remove_all(data_);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(data_); }

  // Looks the command up by name, failing the test if it is not registered, and runs it through
  // the dispatcher with the given arguments.
  CommandResult call(const char* name, Json args = Json::object()) {
    const CommandSpec* spec = dispatcher_.find(name);
    EXPECT_NE(spec, nullptr) << name;
    if (!spec) return CommandResult::error("no such command");
    CallInput input;
    input.args = std::move(args);
    return dispatcher_.run(*spec, std::move(input));
  }

  static inline fs::path data_;
  SharedRegistry shared_;
  SerialExecutor cmd_{"cmd"};
  TaskPool workers_{"worker"};
  // The dispatcher knows only the shell's command rows and runs them on this fixture's own serial
  // executor and worker pool.
  Dispatcher dispatcher_{{&shell::command_rows()}, shared_, cmd_, workers_};
};

TEST_F(ShellCommands, FontListAnswersTheInstalledFamiliesTheSameEachTime) {
  auto first = call("host.fonts.list");
  ASSERT_FALSE(first.is_error()) << first.error_text();
  ASSERT_TRUE(first.json().is_array());
  // Expects that font family to be installed on the machine running the test.
  EXPECT_NE(std::find(first.json().begin(), first.json().end(), Json("DejaVu Sans")), first.json().end());
  EXPECT_EQ(call("host.fonts.list").json(), first.json());
}

TEST_F(ShellCommands, StoreRowsKeepValuesInTheAppDataFolder) {
  ASSERT_FALSE(call("host.store.set", {{"store", "ui.json"}, {"key", "zoom"}, {"value", 1.5}}).is_error());
  ASSERT_FALSE(call("host.store.set", {{"store", "ui.json"}, {"key", "panel"}, {"value", {{"w", 300}}}}).is_error());
  EXPECT_EQ(call("host.store.get", {{"store", "ui.json"}, {"key", "zoom"}}).json(), 1.5);
  EXPECT_EQ(call("host.store.get", {{"store", "ui.json"}, {"key", "nope"}}).json(), nullptr);
  // "panel" comes before "zoom" although it was set later, because keys are listed alphabetically.
  EXPECT_EQ(call("host.store.keys", {{"store", "ui.json"}}).json(), Json::array({"panel", "zoom"}));
  EXPECT_EQ(call("host.store.delete", {{"store", "ui.json"}, {"key", "zoom"}}).json(), true);
  // Deleting the same key a second time answers false.
  EXPECT_EQ(call("host.store.delete", {{"store", "ui.json"}, {"key", "zoom"}}).json(), false);
  EXPECT_TRUE(fs::exists(data_ / "com.fennlow.video" / "stores" / "ui.json"));

  // The name check refuses this before any file is read or written.
  auto bad = call("host.store.set", {{"store", "../../x.json"}, {"key", "k"}, {"value", 1}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_EQ(bad.error_text(), "存储名称无效: ../../x.json");
  auto missing = call("host.store.set", {{"store", "ui.json"}, {"key", "k"}});
  ASSERT_TRUE(missing.is_error());
  // This error comes from the dispatcher's required-key check, before the store runs.
  EXPECT_EQ(missing.error_text(), "command host.store.set missing required key value");
}

// This process never publishes a ShellRuntime, so every command that needs the shell answers the
// same error.
TEST_F(ShellCommands, WithoutADesktopWindowAndDialogCommandsAnswerAnError) {
  for (const char* name : {"host.window.minimize", "host.window.toggle_maximize", "host.window.close",
                           "host.window.start_drag", "host.window.is_maximized", "host.restart"}) {
    SCOPED_TRACE(name);
    auto r = call(name);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), "没有运行中的桌面界面");
  }
  EXPECT_EQ(call("host.dialog.confirm", {{"message", "?"}}).error_text(), "没有运行中的桌面界面");
  EXPECT_EQ(call("host.exit", {{"code", 0}}).error_text(), "没有运行中的桌面界面");
}

TEST_F(ShellCommands, MalformedArgumentsAreRefusedBeforeAnythingIsShown) {
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  const char* bad_filters = "文件过滤器无效: 需要 [{\"name\": 文本, \"extensions\": [文本]}] 形式的数组";
  // Each filter case breaks the expected shape in its own way: a plain string, a missing
  // extensions list, a numeric extension, and an extension that is only a dot.
  const Case cases[] = {
      {"host.dialog.open", {{"filters", "png"}}, bad_filters},
      {"host.dialog.open", {{"filters", {{{"name", "图片"}}}}}, bad_filters},
      {"host.dialog.save", {{"filters", {{{"name", "图片"}, {"extensions", {1}}}}}}, bad_filters},
      {"host.dialog.save", {{"filters", {{{"name", "图片"}, {"extensions", {"."}}}}}}, bad_filters},
      {"host.dialog.message", {{"message", "x"}, {"kind", "fatal"}}, "对话框类型无效: fatal"},
      {"host.dialog.confirm", {{"title", "x"}}, "command host.dialog.confirm missing required key message"},
      {"host.exit", {{"code", -1}}, "退出码无效: 需要 0 到 255 的整数"},
      {"host.exit", {{"code", 1.5}}, "退出码无效: 需要 0 到 255 的整数"},
      {"host.exit", {{"code", 256}}, "退出码无效: 需要 0 到 255 的整数"},
      {"host.open_url", {{"url", "file:///etc/passwd"}}, "不允许打开此类链接: file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    auto r = call(c.command, c.args);
    ASSERT_TRUE(r.is_error());
    EXPECT_EQ(r.error_text(), c.error);
  }
}

// No desktop: the open and save dialogs are asked of the page, which
// answers with host.dialog.answer; its answer is checked like a pick.
TEST_F(ShellCommands, WithoutADesktopFileDialogsAreAnsweredByThePage) {
  // A local bus whose page sink stands in for a connected page.
  EventBus events;
  shell::use_page_dialogs(&events);
  std::mutex mu;
  std::vector<Json> asked;
  std::vector<std::thread> answering;
  Json next_answer;
  // For each page-dialog event, the sink records the payload and answers from a new thread, like a
  // page replying later while the command waits.
  events.add_page_sink([&](const std::string& name, const Json& payload) {
    if (name != "page-dialog") return;
    std::lock_guard lock(mu);
    asked.push_back(payload);
    // The answer is copied when the request arrives, so each dialog gets the answer of the case
    // that raised it.
    answering.emplace_back([this, id = payload["id"], value = next_answer] {
      EXPECT_FALSE(call("host.dialog.answer", {{"id", id}, {"value", value}}).is_error());
    });
  });
  const Json filters = {{{"name", "视频"}, {"extensions", {"mp4"}}}};
  const struct {
    const char* command;
    Json args;
    Json answer;
    const char* kind;
    Json result;  // an error text when `failed`
    bool failed = false;
  } cases[] = {
      {"host.dialog.open", {{"defaultPath", "/w"}, {"filters", filters}}, "/w/a.mp4", "open", "/w/a.mp4"},
      {"host.dialog.open", {{"multiple", true}}, {"/w/a", "/w/b c"}, "open", {"/w/a", "/w/b c"}},
      {"host.dialog.open", {{"directory", true}}, nullptr, "folder", nullptr},
      {"host.dialog.save", {{"defaultPath", "/w/out.gif"}}, "/w/out.gif", "save", "/w/out.gif"},
      {"host.dialog.open", Json::object(), "relative.mp4", "open", "文件对话框的回答无效", true},
      {"host.dialog.open", Json::object(), {"/w/a", "/w/b"}, "open", "文件对话框的回答无效", true},
      {"host.dialog.save", Json::object(), 5, "save", "文件对话框的回答无效", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump() + " -> " + c.answer.dump());
    {
      std::lock_guard lock(mu);
      next_answer = c.answer;
    }
    auto r = call(c.command, c.args);
    if (c.failed) {
      ASSERT_TRUE(r.is_error());
      EXPECT_EQ(r.error_text(), c.result.get<std::string>());
    } else {
      ASSERT_FALSE(r.is_error()) << r.error_text();
      EXPECT_EQ(r.json(), c.result);
    }
    std::lock_guard lock(mu);
    // Each command raised exactly one request, so the latest payload belongs to this case.
    EXPECT_EQ(asked.back()["kind"], c.kind);
  }
  // The answering threads are joined before the payloads are inspected and before events goes out
  // of scope.
  for (auto& t : answering) t.join();
  EXPECT_EQ(asked[0]["options"]["defaultPath"], "/w");
  EXPECT_EQ(asked[0]["options"]["filters"], filters);
  EXPECT_EQ(asked[1]["options"]["multiple"], true);
  // An id that was never issued finds no waiting dialog.
  EXPECT_EQ(call("host.dialog.answer", {{"id", 999999}, {"value", nullptr}}).error_text(), "对话框已关闭");
  // Turned off so later tests do not ask pages through an EventBus that is about to be destroyed.
  shell::use_page_dialogs(nullptr);
}

TEST_F(ShellCommands, FolderListingForThePageChooser) {
  const fs::path dir = data_ / "listing";
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "a.mp4") << "1234";
  auto listed = call("host.dialog.list", {{"path", dir.string()}});
  ASSERT_FALSE(listed.is_error()) << listed.error_text();
  EXPECT_EQ(listed.json()["path"], dir.string());
  // parent is the folder one level up, which here is the test's data folder.
  EXPECT_EQ(listed.json()["parent"], data_.string());
  // Folders report size 0 and files report their byte count: "1234" is 4 bytes. Here the folder is
  // listed before the file.
  EXPECT_EQ(listed.json()["entries"], Json::parse(R"([{"name":"sub","dir":true,"size":0},{"name":"a.mp4","dir":false,"size":4}])"));
  EXPECT_EQ(call("host.dialog.list", {{"path", "rel"}}).error_text(), "需要绝对路径: rel");
  EXPECT_EQ(call("host.dialog.list", {{"path", (dir / "a.mp4").string()}}).error_text(), "不是文件夹: " + (dir / "a.mp4").string());
  // No path: the home folder.
  ::setenv("HOME", dir.c_str(), 1);
  EXPECT_EQ(call("host.dialog.list").json()["path"], dir.string());
}

}  // namespace
