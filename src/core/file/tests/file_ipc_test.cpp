// The work-directory, cache and file commands as a page calls them:
// POST /ipc/<name> against the real loopback server and command table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "ipc/envelope.hpp"
#include "ipc/server.hpp"
#include "lib/cache/cache_day.hpp"
#include "app/command_table.hpp"
#include "lib/commands/dispatcher.hpp"
#include "lib/runtime/events.hpp"
#include "lib/runtime/executors.hpp"
#include "test_client.hpp"
#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using namespace fennlow;
using ipc::testing::Client;
using ipc::testing::Headers;
using ipc::testing::Reply;

namespace {

// Each test runs against a freshly started loopback server, and its commands go through the real
// command table and dispatcher. The scratch directory is keyed by process id and is cleared both
// before and after each test.
class FileIpc : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = server.start();
    ASSERT_TRUE(started) << started.error();
    tmp = fs::temp_directory_path() / ("fennlow-file-ipc-" + std::to_string(::getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
  }
  void TearDown() override { fs::remove_all(tmp); }

  // Opens a new client for each call and sends the server's bearer token with a JSON content type.
  // Extra headers are appended after these defaults instead of replacing them.
  Reply post(const std::string& name, const std::string& body, Headers extra = {}) {
    Client c(server.port());
    Headers h = {{"Authorization", "Bearer " + server.token()}, {"Content-Type", "application/json"}};
    h.insert(h.end(), extra.begin(), extra.end());
    return c.request("POST", "/ipc/" + name, body, h);
  }
  std::string p(const std::string& rel) const { return (tmp / rel).string(); }

  // Declaration order is construction order. The dispatcher needs the registry, the serial command
  // executor and the worker pool, and the server needs the dispatcher and the event bus, so all of
  // them must stay above it. Destruction runs in reverse, so the server goes down first.
  SharedRegistry shared;
  SerialExecutor cmd{"cmd"};
  TaskPool pool{"worker"};
  EventBus events;
  Dispatcher dispatcher{{&command_table()}, shared, cmd, pool};
  ipc::Server server{ipc::ServerOptions{}, dispatcher, events};
  fs::path tmp;
};

}  // namespace

TEST_F(FileIpc, EveryCommandAnswersWithItsShapeOrErrorText) {
  // readlink does not write a terminating zero, so the buffer starts zeroed and one byte is held
  // back. The expected resource path is the directory that contains the test executable.
  char exe[4096] = {};
  ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  // Cache paths include the local date, so the expected value is computed the same way at run
  // time.
  const std::string today = format_cache_day(local_today());
  std::ofstream(tmp / "a.mp4", std::ios::binary) << std::string(100, 'v');

  // Argument keys are matched exactly, so workdir and sub_dir are rejected with 400. The cache
  // path is workDir/cache/<day>/<subDir>: it relies on set_work_dir running first, and an empty
  // subDir keeps the trailing slash. Removing an already removed path still answers 200. A missing
  // file reports size -1, and its metadata has size 0 and no sniffed extension, while
  // path_extension still comes from the name.
  struct Step {
    const char* command;
    Json args;
    int status;
    Json answer;  // for 200: the result; otherwise the error text
  };
  // Run in order: later steps see what earlier ones did.
  const std::vector<Step> steps = {
      {"get_exe_resource_path", Json::object(), 200, fs::path(exe).parent_path().string()},
      {"open_devtools", Json::object(), 200, nullptr},
      {"is_release", Json::object(), 200, true},
      {"set_work_dir", {{"workDir", tmp.string()}}, 200, nullptr},
      {"set_work_dir", {{"workdir", tmp.string()}}, 400, "command set_work_dir missing required key workDir"},
      {"native_get_cache_path", {{"subDir", "audio"}}, 200, p("cache/" + today + "/audio")},
      {"native_get_cache_path", {{"subDir", ""}}, 200, p("cache/" + today + "/")},
      {"native_get_cache_path", {{"sub_dir", "audio"}}, 400, "command native_get_cache_path missing required key subDir"},
      {"native_copy_file", {{"src", p("a.mp4")}}, 400, "command native_copy_file missing required key dst"},
      {"native_copy_file", {{"src", p("nope.mp4")}, {"dst", p("b.mp4")}}, 400, "源文件不存在: " + p("nope.mp4")},
      {"native_copy_file", {{"src", p("a.mp4")}, {"dst", p("copies/b.mp4")}}, 200, nullptr},
      {"native_move_file", {{"src", p("copies/b.mp4")}, {"dst", p("moved/c.mp4")}}, 200, nullptr},
      {"native_exists", {{"path", p("copies/b.mp4")}}, 200, false},
      {"native_exists", {{"path", p("moved/c.mp4")}}, 200, true},
      {"native_exists", {{"path", 5}}, 400,
       "invalid args `path` for command `native_exists`: invalid type: integer `5`, expected a string"},
      {"native_save_text", {{"path", p("notes/n.txt")}, {"content", "你好\n"}}, 200, nullptr},
      {"native_read_text", {{"path", p("notes/n.txt")}}, 200, "你好\n"},
      {"native_read_text", {{"path", p("notes/none.txt")}}, 400, "读取文本失败: No such file or directory"},
      {"native_write_binary", {{"path", p("bin/x.bin")}, {"data", {0, 127, 255}}}, 200, nullptr},
      {"native_read_binary", {{"path", p("bin/x.bin")}}, 200, {0, 127, 255}},
      {"native_read_binary", {{"path", p("bin/none.bin")}}, 400, "读取二进制失败: No such file or directory"},
      {"native_mkdir", {{"path", p("made/deep")}}, 200, nullptr},
      {"native_read_dir", {{"path", p("made")}}, 200, {"deep"}},
      {"native_read_files", {{"path", p("moved")}}, 200, {"c.mp4"}},
      {"native_read_directories", {{"path", p("made")}}, 200, {"deep"}},
      {"native_read_dir", {{"path", p("nowhere")}}, 400, "读取目录失败: No such file or directory"},
      {"native_remove", {{"path", p("made")}}, 200, nullptr},
      {"native_remove", {{"path", p("made")}}, 200, nullptr},
      {"native_get_parent", {{"path", "/"}}, 200, nullptr},
      {"native_get_parent", {{"path", "video.mp4"}}, 200, ""},
      {"native_join_path", {{"base", "/media"}, {"sub", "a.mp4"}}, 200, "/media/a.mp4"},
      {"native_get_file_size", {{"path", p("a.mp4")}}, 200, 100},
      {"native_get_file_size", {{"path", p("none.mp4")}}, 200, -1},
      {"native_get_file_metadata", {{"path", p("none.mp4")}}, 200,
       {{"name", "none.mp4"}, {"size", 0}, {"mime", "application/octet-stream"}, {"extension", ""},
        {"path_extension", "mp4"}}},
      {"native_get_file_hash", {{"path", p("none.mp4")}}, 400, "文件不存在"},
      {"native_show_in_explorer", {{"path", p("none")}}, 400, "路径不存在"},
  };
  // A failing step reports its command and arguments. Error replies carry their text as a JSON
  // string, so the body is compared as JSON whatever the status.
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.command) + " " + s.args.dump());
    Reply r = post(s.command, s.args.dump());
    EXPECT_EQ(r.status, s.status) << r.body;
    // Parsing without exceptions marks a non-JSON body as discarded. The fatal assertion then
    // reports the raw body instead of a throw ending the test.
    Json got = Json::parse(r.body, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << r.body;
    EXPECT_EQ(got, s.answer);
  }
  // The copy from a missing source named b.mp4 directly in tmp. The successful copy went to
  // copies/b.mp4 and was then moved away.
  EXPECT_FALSE(fs::exists(tmp / "b.mp4"));  // the rejected copy did nothing

  // The fingerprint includes the modification time, which this test does not set, so only the key
  // and the size prefix of hash_id are fixed.
  Json hash = Json::parse(post("native_get_file_hash", Json{{"path", p("a.mp4")}}.dump()).body);
  EXPECT_EQ(hash["hash_key"], "a.mp4-100");
  EXPECT_TRUE(hash["hash_id"].get<std::string>().starts_with("100-"));
}

TEST_F(FileIpc, BinaryWriteAndReadTravelRaw) {
  // 1280 x 720 x 4 = 3,686,400 bytes. The pattern mixes i*7 with i >> 11 so neighbouring blocks
  // differ, and a shifted or truncated transfer shows up in the byte comparison.
  std::vector<std::uint8_t> frame(1280 * 720 * 4);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 11));
  const std::string path = p("frame.rgba");

  // The JSON arguments hold a {"$blob": 0} placeholder for data, and the envelope carries the
  // frame as blob 0 beside them. A successful write replies with the JSON text null.
  Reply w = post("native_write_binary", ipc::encode_envelope(Json{{"path", path}, {"data", {{"$blob", 0}}}}.dump(), {&frame}),
                 {{"Content-Type", ipc::kEnvelopeContentType}});
  ASSERT_EQ(w.status, 200) << w.body;
  EXPECT_EQ(w.body, "null");
  EXPECT_EQ(fs::file_size(path), frame.size());

  // With Accept set to octet-stream, the reply body is the file's raw bytes instead of a JSON
  // array, so it is compared byte for byte against the frame.
  Reply raw = post("native_read_binary", Json{{"path", path}}.dump(), {{"Accept", "application/octet-stream"}});
  ASSERT_EQ(raw.status, 200);
  EXPECT_EQ(raw.header("content-type"), "application/octet-stream");
  ASSERT_EQ(raw.body.size(), frame.size());
  EXPECT_EQ(std::memcmp(raw.body.data(), frame.data(), frame.size()), 0);
}
