#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.hpp"

using namespace fennlow::platform;
using namespace std::chrono_literals;

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
  auto out = run_capture({"printf", "%s|", "a b", "\"q\" 'x'", "$HOME", "*", ";echo no"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, "a b|\"q\" 'x'|$HOME|*|;echo no|");
  EXPECT_TRUE(out->status.success());
}

TEST(Process, CapturesLargeOutputOnBothStreamsWithoutDeadlock) {
  // 4 MiB on stdout and 4 MiB on stderr, interleaved: a naive sequential
  // read of one pipe would block the child writing the other.
  auto out = run_capture({"sh", "-c",
                          "head -c 4194304 /dev/zero | tr '\\0' a; "
                          "head -c 4194304 /dev/zero | tr '\\0' b >&2; exit 3"});
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out.size(), 4194304u);
  EXPECT_EQ(out->err.size(), 4194304u);
  EXPECT_EQ(out->status.code, 3);
}

TEST(Process, MissingProgramIsAnErrorText) {
  auto p = Process::start({"definitely-not-a-program-xyz"}, {});
  EXPECT_FALSE(p);
  EXPECT_FALSE(p.error().empty());
}

TEST(Process, WorkingDirectoryAndExtraEnvironment) {
  auto dir = std::filesystem::temp_directory_path();
  ProcessOptions o;
  o.working_dir = dir.string();
  o.extra_env["FENNLOW_TEST_VAR"] = "v=1";
  auto out = run_capture({"sh", "-c", "pwd; printf %s \"$FENNLOW_TEST_VAR\""}, o);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(out->out, std::filesystem::canonical(dir).string() + "\nv=1");
}

TEST(Process, NonBlockingCheckWaitAndKill) {
  auto started = Process::start({"sleep", "30"}, {});
  ASSERT_TRUE(started) << started.error();
  auto& p = *started;
  EXPECT_FALSE(p->try_wait());
  EXPECT_FALSE(p->wait_for(50ms));
  p->kill();
  auto s = p->wait();
  EXPECT_EQ(s.code, -1);
  EXPECT_EQ(s.signal, 9);
}

TEST(Process, StdinPipeAndStderrLines) {
  ProcessOptions o;
  o.in = Stdio::Pipe;
  o.out = Stdio::Discard;
  o.err = Stdio::Pipe;
  auto started = Process::start({"sh", "-c", "cat >&2"}, o);
  ASSERT_TRUE(started) << started.error();
  auto& p = *started;
  ASSERT_TRUE(p->write_stdin("one\r\ntwo\nthree", 14));
  p->close_stdin();
  std::vector<std::string> lines;
  p->for_each_stderr_line([&](const std::string& l) { lines.push_back(l); });
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_TRUE(p->wait().success());
}

TEST(Process, MergedOutputInOrderAndGroupKill) {
  ProcessOptions o;
  o.out = Stdio::Pipe;
  o.err_to_out = true;
  o.new_session = true;
  // Both streams in one pipe, in the order written; then a background
  // child of the child, which the group kill must take along.
  auto started = Process::start({"sh", "-c", "echo one; echo two >&2; echo three; sleep 60 & echo $!; wait"}, o);
  ASSERT_TRUE(started) << started.error();
  auto& p = *started;
  std::vector<std::string> lines;
  p->for_each_stdout_line([&](const std::string& l) {
    lines.push_back(l);
    if (lines.size() == 4) p->kill_group();
  });
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(p->wait().signal, 9);
  const std::string grandchild = "/proc/" + lines[3];
  auto end = std::chrono::steady_clock::now() + 2s;
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < end) {
    std::ifstream stat(grandchild + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    gone = !stat || text.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}
