// The host.* rows through the real dispatcher, without a desktop: argument
// checks, the store, and the errors of commands that need a window.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/executors.hpp"
#include "shell/commands.hpp"

namespace fs = std::filesystem;
using namespace fennlow;

namespace {

class ShellCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    data_ = fs::temp_directory_path() / ("fennlow-shell-cmd-" + std::to_string(::getpid()));
    fs::remove_all(data_);
    ::setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  static void TearDownTestSuite() { fs::remove_all(data_); }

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
  Dispatcher dispatcher_{{&shell::command_rows()}, shared_, cmd_, workers_};
};

TEST_F(ShellCommands, StoreRowsKeepValuesInTheAppDataFolder) {
  ASSERT_FALSE(call("host.store.set", {{"store", "ui.json"}, {"key", "zoom"}, {"value", 1.5}}).is_error());
  ASSERT_FALSE(call("host.store.set", {{"store", "ui.json"}, {"key", "panel"}, {"value", {{"w", 300}}}}).is_error());
  EXPECT_EQ(call("host.store.get", {{"store", "ui.json"}, {"key", "zoom"}}).json(), 1.5);
  EXPECT_EQ(call("host.store.get", {{"store", "ui.json"}, {"key", "nope"}}).json(), nullptr);
  EXPECT_EQ(call("host.store.keys", {{"store", "ui.json"}}).json(), Json::array({"panel", "zoom"}));
  EXPECT_EQ(call("host.store.delete", {{"store", "ui.json"}, {"key", "zoom"}}).json(), true);
  EXPECT_EQ(call("host.store.delete", {{"store", "ui.json"}, {"key", "zoom"}}).json(), false);
  EXPECT_TRUE(fs::exists(data_ / "com.fennlow.video" / "stores" / "ui.json"));

  auto bad = call("host.store.set", {{"store", "../../x.json"}, {"key", "k"}, {"value", 1}});
  ASSERT_TRUE(bad.is_error());
  EXPECT_EQ(bad.error_text(), "存储名称无效: ../../x.json");
  auto missing = call("host.store.set", {{"store", "ui.json"}, {"key", "k"}});
  ASSERT_TRUE(missing.is_error());
  EXPECT_EQ(missing.error_text(), "command host.store.set missing required key value");
}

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

}  // namespace
