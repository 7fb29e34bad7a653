/*
 * Tests the process layer. Arguments are passed without a shell, and large output on both streams
 * is captured without deadlock. Exit codes, signals, the working folder and extra environment are
 * checked, along with stdin writes, line-by-line reading and merged streams. Killing covers the
 * child, its group and all bound children. Two tests run this same test binary as a helper host,
 * to show that children started from a finished thread live on and that they end when their host
 * is killed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process.hpp"

using namespace fennlow::platform;
using namespace std::chrono_literals;

TEST(Process, ArgumentsReachTheChildUnchangedWithoutAShell) {
  // printf repeats "%s|" for every argument, so each argument arrives delimited by "|"; quotes,
  // "$HOME", "*" and ";" coming back literally show that nothing expanded or split them.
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
  // The script exits 3 only after writing both streams, so this also shows that the status is
  // collected after full capture.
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
  // A falsy try_wait or wait_for means the child is still running; "sleep 30" guarantees that
  // here.
  EXPECT_FALSE(p->try_wait());
  EXPECT_FALSE(p->wait_for(50ms));
  p->kill();
  auto s = p->wait();
  // A killed child has no exit code (-1); its signal is 9, the one kill sends.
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
  // 14 is the byte length of the text: "one\r\n" 5, "two\n" 4, "three" 5. The expected lines show
  // the "\r" dropped and the last, unterminated line still delivered.
  ASSERT_TRUE(p->write_stdin("one\r\ntwo\nthree", 14));
  // Closing stdin gives cat its end of input; without it cat never exits and the line loop below
  // would wait forever.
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
    // The fourth line is the background sleep's pid from "$!". The group is killed from inside the
    // callback, and the loop then ends as the pipe closes.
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
    // A pid counts as gone when its /proc entry has vanished or its state field after the ")" of
    // the name is Z, a zombie awaiting reaping.
    gone = !stat || text.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(gone);
}

namespace {

// Polls every 20 ms until the deadline; with a patience of 0 it checks once.
bool process_gone(const std::string& pid, std::chrono::milliseconds patience) {
  auto end = std::chrono::steady_clock::now() + patience;
  for (;;) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (!stat || text.find(") Z") != std::string::npos) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace

// Run only as the helper of the next test: a "host" that starts a child from
// a thread that then ends, prints the child's pid and waits to be killed.
TEST(ProcessHelper, StartsAChildFromAPassingThread) {
  // Skipped unless the environment variable is set, so an ordinary run of the suite passes over
  // it.
  if (!std::getenv("FENNLOW_PROCESS_HELPER")) GTEST_SKIP() << "helper of ChildrenEndWithTheHost";
  std::unique_ptr<Process> child;
  // The thread is joined before the child is used, so the thread that started the child has ended
  // by the time the pid is printed.
  std::thread([&] {
    auto started = Process::start({"sleep", "60"}, {});
    if (started) child = std::move(*started);
  }).join();
  ASSERT_TRUE(child);
  std::printf("child=%d\n", child->pid());
  std::fflush(stdout);
  std::this_thread::sleep_for(60s);
}

TEST(Process, ChildrenEndWithTheHostAlsoWhenItIsKilled) {
  ProcessOptions o;
  o.out = Stdio::Pipe;
  o.extra_env["FENNLOW_PROCESS_HELPER"] = "1";
  // Reruns this very test binary as the host, filtered to the helper test; the variable makes the
  // helper run instead of skipping.
  auto host = Process::start({"/proc/self/exe", "--gtest_filter=ProcessHelper.*"}, o);
  ASSERT_TRUE(host) << host.error();
  std::string child;
  (*host)->for_each_stdout_line([&](const std::string& line) {
    // The empty check keeps only the first "child=" line, so the host is killed once.
    if (line.rfind("child=", 0) == 0 && child.empty()) {
      child = line.substr(6);
      // The thread that started it has ended: the child must still run.
      std::this_thread::sleep_for(200ms);
      EXPECT_FALSE(process_gone(child, 0ms)) << "the child died with the thread that started it";
      (*host)->kill();
    }
  });
  ASSERT_FALSE(child.empty());
  EXPECT_EQ((*host)->wait().signal, 9);
  // The host died by SIGKILL with no chance to clean up, yet its child must still end within 3
  // seconds.
  EXPECT_TRUE(process_gone(child, 3s)) << "the child outlived its killed host";
}

TEST(Process, EndChildrenKillsBoundChildrenAndTheirGroupsButNotDetachedOnes) {
  ProcessOptions group;
  group.out = Stdio::Pipe;
  group.new_session = true;
  // The leader gets a session of its own, so the background sleep is in its group and prints its
  // pid for the check below.
  auto leader = Process::start({"sh", "-c", "sleep 60 & echo $!; wait"}, group);
  ASSERT_TRUE(leader) << leader.error();
  auto plain = Process::start({"sleep", "60"}, {});
  ASSERT_TRUE(plain) << plain.error();
  ProcessOptions free_running;
  free_running.bound_to_host = false;
  auto kept = Process::start({"sleep", "60"}, free_running);
  ASSERT_TRUE(kept) << kept.error();
  std::string grandchild;
  (*leader)->for_each_stdout_line([&](const std::string& line) {
    if (grandchild.empty()) {
      grandchild = line;
      // end_children is called while the leader and plain children are still running, right after
      // the grandchild's pid is known.
      end_children();
    }
  });
  EXPECT_EQ((*leader)->wait().signal, 9);
  EXPECT_EQ((*plain)->wait().signal, 9);
  EXPECT_TRUE(process_gone(grandchild, 2s)) << "a member of a child's group survived";
  // A falsy wait_for after 100 ms means the unbound child still runs; it is then killed and reaped
  // by hand so it does not outlive the test.
  EXPECT_FALSE((*kept)->wait_for(100ms)) << "a child not bound to the host was killed";
  (*kept)->kill();
  (*kept)->wait();
}
