// The gateway's supervision through the real commands: the real compiled
// gateway in the environment unpacked from the built archive, and a
// stand-in start-up script for what a broken gateway does.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <future>
#include <thread>

#include "fixture.hpp"
#include "python/manager/gateway_http.hpp"

namespace fennlow::python::testing {
namespace {

// A success maps to "(no error)", so EXPECT_EQ against an error text prints something readable
// when the call unexpectedly succeeds.
std::string error_of(const CommandResult& r) { return r.is_error() ? r.error_text() : "(no error)"; }

bool process_gone(int pid) {
  // Signal 0 only checks for the process; any failure of the check counts as gone.
  if (::kill(pid, 0) != 0) return true;
  // Ended but not reaped by whoever adopted it.
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  // The last ')' ends the command name, which may itself contain parentheses; the state letter
  // follows two characters later, and 'Z' marks a zombie. An empty read gives false, and the next
  // poll's kill check decides.
  auto close = stat.rfind(')');
  return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z';
}

// Polls every 20 ms and returns true at the first check that finds the process gone, false once
// `limit` passes.
bool wait_gone(int pid, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (process_gone(pid)) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class Gateway : public ::testing::Test {
 protected:
  // Each test starts in the shared ready work directory; tests that need another call set_work_dir
  // themselves.
  void SetUp() override { set_work_dir(ready_work_dir().string()); }
  fs::path root() const { return ready_work_dir() / "python"; }
};

// Two concurrent starts both answering with the base port, plus a single ready status, show that
// one gateway process serves both.
TEST_F(Gateway, OneProcessForConcurrentStartsAndTheRelayReachesIt) {
  Host host;
  const auto base = host.manager->settings().base_port;
  auto a = std::async(std::launch::async, [&] { return host.call("call_python_gateway"); });
  auto b = std::async(std::launch::async, [&] { return host.call("call_python_gateway"); });
  auto ra = a.get(), rb = b.get();
  ASSERT_FALSE(ra.is_error()) << ra.error_text();
  ASSERT_FALSE(rb.is_error()) << rb.error_text();
  EXPECT_EQ(ra.json(), base);
  EXPECT_EQ(rb.json(), base);
  EXPECT_EQ(host.events->of("python-status"), (std::vector<Json>{{{"status", "ready"}, {"port", base}}}));

  // The state files are the user's; the resource folder stays untouched.
  Json config = Json::parse(read_text(root() / "gateway.json"));
  EXPECT_EQ(config["user_root"], root().string());
  EXPECT_EQ(config["temp_dir"], (root() / "temp").string());
  EXPECT_FALSE(fs::exists(fs::path(FENNLOW_STAGE_DIR) / "resources/python/Scripts/gateway.json"));

  // Only the launch's token opens the gateway.
  auto bare = gateway_request({base, false, "/task_status", {}, {}, 2000ms});
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->status, 401);
  auto auth = host.call("get_python_gateway_auth");
  ASSERT_FALSE(auth.is_error());
  EXPECT_EQ(auth.json()["port"], base);
  auto with = gateway_request({base, false, "/task_status", {}, auth.json()["token"].get<std::string>(), 2000ms});
  ASSERT_TRUE(with.ok());
  EXPECT_EQ(with->status, 200);

  // Relayed calls, and a node's progress reaching the page.
  auto status = host.call("fetch_python_gateway", {{"method", "GET"}, {"path", "task_status"}});
  ASSERT_FALSE(status.is_error()) << status.error_text();
  EXPECT_EQ(status.json(), (Json{{"active_tasks", 0}}));
  // Lowercase "post" still runs the node, while "PUT" below is relayed as a GET, so only POST in
  // any case sends the body.
  auto run = host.call("fetch_python_gateway", {{"method", "post"},
                                               {"path", "execute"},
                                               {"data", {{"plugin_id", "probe"}, {"inputs", {{"mode", "progress"}}}}}});
  ASSERT_FALSE(run.is_error()) << run.error_text();
  EXPECT_EQ(run.json()["data"]["result"], "ok");
  // Progress events arrive asynchronously, so the test waits for the message before reading the
  // first recorded python-event.
  ASSERT_TRUE(host.events->wait_for("python-event", [](const Json& e) { return e["data"]["message"] == "半程"; }, 5s));
  Json record = host.events->of("python-event").front();
  EXPECT_EQ(record["event"], "python-progress");
  EXPECT_EQ(record["data"]["value"], 50);
  EXPECT_EQ(record["data"]["plugin_path"], (root() / "fennlow_nodes" / "probe").string());
  auto listed = host.call("fetch_python_gateway", {{"method", "GET"}, {"path", "plugins?force=true"}});
  ASSERT_FALSE(listed.is_error()) << listed.error_text();
  EXPECT_TRUE(listed.json()["plugins"].contains("probe"));
  // POST without data sends {}; a method other than POST sends a GET.
  auto empty = host.call("fetch_python_gateway", {{"method", "POST"}, {"path", "execute"}});
  EXPECT_EQ(empty.json()["data"]["message"], "Plugin None not found");
  auto put = host.call("fetch_python_gateway", {{"method", "PUT"}, {"path", "cancel"}});
  EXPECT_EQ(error_of(put), "未知网关错误");  // GET /cancel: 405 with a "detail"
  // A single ready status after all these calls shows none of them restarted the gateway.
  EXPECT_EQ(host.events->of("python-status").size(), 1u);
}

TEST_F(Gateway, RelayRefusesEverythingButTheFourRoutes) {
  Host host;
  // Refused forms: a leading slash, routes other than the allowed four, extra query parameters, a
  // force value other than true, traversal, a fragment, an empty path and a trailing slash; each
  // error echoes the path.
  for (const char* path : {"/execute", "docs", "openapi.json", "plugins?force=true&x=1", "execute?x=1",
                           "plugins?force=evil", "../task_status", "task_status#", "", "cancel/"}) {
    EXPECT_EQ(error_of(host.call("fetch_python_gateway", {{"method", "GET"}, {"path", path}})),
              std::string("不允许的网关路径: ") + path);
  }
  EXPECT_EQ(host.manager->current(), nullptr);  // nothing was started for them
}

// Three checks run before any process starts: the interpreter, the ready marker and a writable
// configuration file.
TEST_F(Gateway, StartNeedsAReadyEnvironmentAndItsConfiguration) {
  fs::path work = scratch("unready");
  fs::path root = work / "python";
  set_work_dir(work.string());
  Host host;
  const std::string interpreter = (root / "python_env/bin/python3").string();
  EXPECT_EQ(error_of(host.call("call_python_gateway")), "Python 环境尚未就绪，找不到: " + interpreter);
  // An interpreter without the marker is an unpack that has not finished.
  fs::create_directories(root / "python_env/bin");
  fs::create_symlink("/usr/bin/python3", interpreter);
  EXPECT_EQ(error_of(host.call("call_python_gateway")),
            "Python 环境尚未就绪，找不到: " + (root / "python_env/env_ready.txt").string());
  // A configuration that cannot be written fails the start.
  write_text(root / "python_env/env_ready.txt", "ready");
  // A non-empty folder at gateway.json makes the configuration write fail.
  fs::create_directories(root / "gateway.json" / "in-the-way");
  EXPECT_EQ(error_of(host.call("call_python_gateway")).rfind("无法写入网关配置: ", 0), 0u);
  // A failed start leaves no current gateway and sends no status event.
  EXPECT_EQ(host.manager->current(), nullptr);
  EXPECT_TRUE(host.events->of("python-status").empty());
}

TEST_F(Gateway, FirstFreePortFromTheBase) {
  // test_settings(4) found four free ports from the base, so taking the first two leaves base + 2
  // as the first free one.
  Host host(test_settings(4));
  const auto base = host.manager->settings().base_port;
  boost::asio::io_context io;
  using boost::asio::ip::tcp;
  auto at = [](std::uint16_t p) { return tcp::endpoint(boost::asio::ip::make_address_v4("127.0.0.1"), p); };
  // Boost acceptors bind and listen as they are constructed, so the ports are taken even though
  // `io` never runs.
  tcp::acceptor first(io, at(base)), second(io, at(base + 1));
  auto port = host.call("call_python_gateway");
  ASSERT_FALSE(port.is_error()) << port.error_text();
  EXPECT_EQ(port.json(), base + 2);
}

TEST_F(Gateway, StartFailuresOfABrokenGateway) {
  // gateway.py here is copied from the test data, and its behaviour is chosen by the mode written
  // to stand_in.txt in the user root; the short start_limit keeps the timeout cases brief.
  fs::path resources = scratch("broken");
  fs::create_directories(resources / "resources/python/Scripts");
  fs::copy_file(test_data("stand_in_gateway.py"), resources / "resources/python/Scripts/gateway.py");
  Settings settings = test_settings();
  settings.resource_dir = resources;
  settings.start_limit = 1500ms;
  Host host(settings);

  std::string noise_tail;
  // The expected detail holds the lines "noise 33" to "noise 79", followed by the traceback.
  for (int i = 33; i < 80; ++i) noise_tail += "noise " + std::to_string(i) + "\n";
  struct Case {
    const char* mode;
    std::string error;
  };
  std::vector<Case> cases = {
      {"traceback", "Python 进程启动失败 (退出码: 1)\n错误详情:\n" + noise_tail +
                        "Traceback (most recent call last):\n  File \"gateway.py\", line 1, in <module>\n"
                        "ValueError: boom"},
      {"silent", "Python 网关启动超时"},
      {"chatty", "Python 网关启动超时，错误信息:\nstill thinking"},
      // A record that is not JSON, or nested too deep, is dropped; a line
      // that is not UTF-8 is repaired.
      {"records", "Python 进程启动失败 (退出码: 1)\n错误详情:\nbad \xEF\xBF\xBD\xEF\xBF\xBD bytes"},
  };
  // Every case starts again from nothing, because each failed start leaves no current gateway.
  for (const auto& c : cases) {
    write_text(root() / "stand_in.txt", c.mode);
    EXPECT_EQ(error_of(host.call("call_python_gateway")), c.error) << c.mode;
    EXPECT_EQ(host.manager->current(), nullptr) << c.mode;
  }
  // None of the failed starts sent a ready status, yet exactly one progress event with value 1
  // reached the pages across the cases.
  EXPECT_TRUE(host.events->of("python-status").empty());
  EXPECT_EQ(host.events->of("python-event"),
            (std::vector<Json>{{{"event", "python-progress"}, {"data", {{"message", "好"}, {"value", 1}}}}}));
}

TEST_F(Gateway, ExitSeenByTheMonitorAndTheGroupKilled) {
  Host host;
  // The monitor is started here so that the process exit is noticed without any command being
  // called.
  host.manager->start_monitor();
  auto port = host.call("call_python_gateway");
  ASSERT_FALSE(port.is_error()) << port.error_text();
  auto gp = host.manager->current();
  ASSERT_NE(gp, nullptr);
  const int first_pid = gp->child->pid();

  // A process the node starts dies with the gateway's group.
  auto run = host.call("fetch_python_gateway",
                       {{"method", "POST"}, {"path", "execute"}, {"data", {{"plugin_id", "probe"}, {"inputs", {{"mode", "child"}}}}}});
  ASSERT_FALSE(run.is_error()) << run.error_text();
  // In "child" mode the node returns the pid of the process it started inside the gateway's group.
  const int grandchild = run.json()["data"]["result"].get<int>();
  ASSERT_FALSE(process_gone(grandchild));

  ::kill(first_pid, SIGKILL);
  gp.reset();
  // The monitor must report the exit within 2.5 s, giving the reason process_exit, and the node's
  // child must then end with the group.
  ASSERT_TRUE(host.events->wait_for("python-status", [](const Json& e) { return e["status"] == "closed"; }, 2500ms));
  EXPECT_EQ(host.events->of("python-status").back(), (Json{{"status", "closed"}, {"reason", "process_exit"}}));
  EXPECT_TRUE(wait_gone(grandchild, 2s));

  // The next call starts a new gateway.
  auto again = host.call("call_python_gateway");
  ASSERT_FALSE(again.is_error()) << again.error_text();
  ASSERT_NE(host.manager->current(), nullptr);
  EXPECT_NE(host.manager->current()->child->pid(), first_pid);
}

// The token reaches the gateway outside its environment and command line,
// where extension code could read it back; and a gateway that stops
// answering (SIGSTOP) ends relayed calls within their deadlines instead of
// leaving them unanswered.
TEST_F(Gateway, TokenStaysOutOfTheEnvironmentAndAStoppedGatewayEndsRelayedCalls) {
  // A short relay timeout and frequent checks keep the stopped-gateway cases well under the 5 s
  // bound checked below.
  Settings settings = test_settings();
  settings.relay_timeout = 1500ms;
  settings.relay_check_every = 300ms;
  Host host(settings);
  ASSERT_FALSE(host.call("call_python_gateway").is_error());
  auto gp = host.manager->current();
  ASSERT_NE(gp, nullptr);
  const std::string proc = "/proc/" + std::to_string(gp->child->pid());
  // Neither the process environment nor its command line, both readable under /proc, may contain
  // the token.
  for (const char* name : {"/environ", "/cmdline"}) {
    EXPECT_EQ(read_text(proc + name).find(gp->token), std::string::npos) << name;
  }
  auto status = host.call("fetch_python_gateway", {{"method", "GET"}, {"path", "task_status"}});
  ASSERT_FALSE(status.is_error()) << status.error_text();  // the gateway did get the token

  // SIGSTOP freezes the gateway; Resume's destructor sends SIGCONT on every way out of the test,
  // including failed assertions, so the Host can still stop it at the end.
  ASSERT_EQ(::kill(gp->child->pid(), SIGSTOP), 0);
  struct Resume {
    int pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{gp->child->pid()};
  struct Case {
    const char* method;
    const char* path;
    const char* says;
  };
  // The two GET routes must report a timeout and the POST route must report its own no-response
  // text, each within 5 s.
  for (const Case& k : {Case{"GET", "task_status", "timed out"}, Case{"GET", "plugins", "timed out"},
                        Case{"POST", "execute", "网关无响应"}}) {
    SCOPED_TRACE(k.path);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = host.call("fetch_python_gateway", {{"method", k.method}, {"path", k.path},
                                                {"data", {{"plugin_id", "probe"}, {"inputs", Json::object()}}}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_NE(error_of(r).find(k.says), std::string::npos) << error_of(r);
  }
}

TEST_F(Gateway, RestartAndWorkDirectoryChange) {
  Host host;
  auto first = host.call("restart_python_gateway");  // nothing runs yet: it simply starts
  ASSERT_FALSE(first.is_error()) << first.error_text();
  const int pid1 = host.manager->current()->child->pid();
  auto second = host.call("restart_python_gateway");
  ASSERT_FALSE(second.is_error()) << second.error_text();
  const int pid2 = host.manager->current()->child->pid();
  EXPECT_NE(pid1, pid2);
  // The restart ends the old process, and each start sends its own ready status, so there are two.
  EXPECT_TRUE(wait_gone(pid1, 2s));
  auto statuses = host.events->of("python-status");
  ASSERT_EQ(statuses.size(), 2u);
  for (const auto& s : statuses) EXPECT_EQ(s["status"], "ready");

  // After the work directory changes, the next call starts a new gateway whose user root and
  // gateway.json are under the second directory, and the old process ends.
  set_work_dir(second_work_dir().string());
  auto moved = host.call("call_python_gateway");
  ASSERT_FALSE(moved.is_error()) << moved.error_text();
  EXPECT_NE(host.manager->current()->child->pid(), pid2);
  EXPECT_EQ(host.manager->current()->user_root, second_work_dir() / "python");
  EXPECT_TRUE(fs::exists(second_work_dir() / "python" / "gateway.json"));
  EXPECT_TRUE(wait_gone(pid2, 2s));
}

// The monitor's idle release, with the clock moved by hand and a stand-in
// gateway whose /task_status answer the test writes.
class IdleRelease : public Gateway {
 protected:
  // The copied gateway.py runs in "serve" mode, answering /task_status with whatever the test
  // writes to task_status.txt in the user root.
  void SetUp() override {
    Gateway::SetUp();
    resources_ = scratch("idle");
    fs::create_directories(resources_ / "resources/python/Scripts");
    fs::copy_file(test_data("stand_in_gateway.py"), resources_ / "resources/python/Scripts/gateway.py");
    write_text(root() / "stand_in.txt", "serve");
  }
  Settings settings() {
    Settings s = test_settings();
    s.resource_dir = resources_;
    s.status_timeout = 1000ms;
    auto offset = offset_;
    // The offset is shared through a pointer captured by value, so the manager's clock follows
    // idle_for for as long as the manager keeps it; it is atomic because the monitor may read it
    // from another thread.
    s.clock = [offset] { return Clock::now() + std::chrono::milliseconds(offset->load()); };
    return s;
  }
  // Moves the manager's clock forward: 50 s adds 50000 to the offset.
  void idle_for(std::chrono::milliseconds d) { *offset_ += d.count(); }

  fs::path resources_;
  std::shared_ptr<std::atomic<long long>> offset_ = std::make_shared<std::atomic<long long>>(0);
};

TEST_F(IdleRelease, AskedBeforeReleasing) {
  Host host(settings());
  struct Case {
    const char* label;
    std::string answer;
    bool released;
  };
  // Only a positive active_tasks count keeps the gateway; an unparsable, too deeply nested,
  // missing or negative answer releases it like an idle one.
  const Case cases[] = {
      {"busy", R"({"active_tasks": 1})", false},
      {"bad JSON", "{oops", true},
      {"60,000 levels deep", std::string(60000, '[') + std::string(60000, ']'), true},
      {"no answer", "hang", true},
      {"negative count", R"({"active_tasks": -3})", true},
      {"idle", R"({"active_tasks": 0})", true},
  };
  for (const auto& c : cases) {
    // Clearing first makes back() below this case's last status.
    host.events->clear();
    ASSERT_FALSE(host.call("call_python_gateway").is_error()) << c.label;
    write_text(root() / "task_status.txt", c.answer);
    // Real seconds pass too while the gateway starts on a loaded machine, so
    // the check before the 60 s limit leaves them a margin.
    idle_for(50s);
    host.manager->monitor_tick();
    EXPECT_NE(host.manager->current(), nullptr) << c.label << ": released before the limit";
    // Fifty plus eleven seconds passes the 60 s limit, so this tick decides.
    idle_for(11s);
    host.manager->monitor_tick();
    EXPECT_EQ(host.manager->current() == nullptr, c.released) << c.label;
    if (c.released) {
      EXPECT_EQ(host.events->of("python-status").back(), (Json{{"status", "closed"}, {"reason", "idle"}})) << c.label;
    } else {
      // Still busy counts as activity: the next tick does not ask again.
      idle_for(30s);
      host.manager->monitor_tick();
      EXPECT_NE(host.manager->current(), nullptr) << c.label;
      // Stopped by hand, so the next case starts a fresh gateway.
      host.manager->stop_gateway();
    }
  }
}

// What the gateway answers is parsed with the limits too: a relayed call
// and the extension list fail with their texts instead of ending the host.
TEST_F(IdleRelease, DeepAnswersOfTheGatewayAreRefused) {
  // The same 60000-level answer has to fail both the relayed call and the extension list with
  // their own error texts.
  Host host(settings());
  ASSERT_FALSE(host.call("call_python_gateway").is_error());
  write_text(root() / "task_status.txt", std::string(60000, '[') + std::string(60000, ']'));
  const std::string nested = "JSON nested deeper than 512 levels";
  EXPECT_EQ(error_of(host.call("fetch_python_gateway", {{"method", "GET"}, {"path", "task_status"}})),
            "解析网关响应失败: " + nested);
  // plugins.json is removed before the list is requested with enable_gateway, so the list's error
  // comes from the gateway's answer.
  fs::remove(root() / "plugins.json");
  EXPECT_EQ(error_of(host.call("get_python_plugins", {{"enable_gateway", true}})), "解析网关返回数据失败: " + nested);
  host.manager->stop_gateway();
}

// With "hang", the monitor's status request blocks for up to status_timeout; the restart happens
// inside that window, and once the tick returns the new gateway must still be current with no
// closed status sent.
TEST_F(IdleRelease, NeverKillsTheGatewayOfARestart) {
  Host host(settings());
  ASSERT_FALSE(host.call("call_python_gateway").is_error());
  write_text(root() / "task_status.txt", "hang");
  idle_for(61s);
  auto tick = std::async(std::launch::async, [&] { host.manager->monitor_tick(); });
  std::this_thread::sleep_for(200ms);  // the monitor is waiting for its answer
  auto restarted = host.call("restart_python_gateway");
  ASSERT_FALSE(restarted.is_error()) << restarted.error_text();
  auto fresh = host.manager->current();
  tick.get();
  EXPECT_EQ(host.manager->current(), fresh);
  for (const auto& s : host.events->of("python-status")) EXPECT_EQ(s["status"], "ready");
}

}  // namespace
}  // namespace fennlow::python::testing
