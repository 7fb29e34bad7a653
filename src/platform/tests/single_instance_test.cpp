#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/single_instance.hpp"

namespace fs = std::filesystem;
using fennlow::platform::Claim;
using fennlow::platform::SingleInstance;

namespace {

fs::path fresh_folder(const char* name) {
  auto dir = fs::temp_directory_path() / ("fennlow-instance-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(dir);
  return dir;
}

}  // namespace

TEST(SingleInstance, ASecondLaunchHandsOverToTheRunningOneAndReleaseFreesTheSlot) {
  auto dir = fresh_folder("handover");
  auto first = std::make_unique<SingleInstance>(dir);
  auto claimed = first->claim();
  ASSERT_TRUE(claimed) << claimed.error();
  ASSERT_EQ(*claimed, Claim::Primary);
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The running instance serves hand-overs from its loop.
  std::atomic<int> activations{0};
  std::atomic<bool> stop{false};
  std::vector<std::string> opened;
  std::thread loop([&] {
    while (!stop) {
      if (first->accept_handover(&opened)) activations++;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });

  // The second launch carries files to open (a double-clicked project); a
  // name with a line break cannot be told apart from the next and stays out.
  const std::vector<std::vector<std::string>> launches = {
      {}, {"/home/a/My film.fennlow", "/tmp/b\nc.fennlow", "/tmp/项目.fennlow"}};
  for (const auto& files : launches) {
    SingleInstance second(dir);
    auto handed = second.claim(files);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(*handed, Claim::HandedOver);
  }
  stop = true;
  loop.join();
  EXPECT_EQ(activations, 2);
  EXPECT_EQ(opened, (std::vector<std::string>{"/home/a/My film.fennlow", "/tmp/项目.fennlow"}));

  // After the running instance lets go (restart, exit) the next launch runs.
  first.reset();
  SingleInstance third(dir);
  auto third_claim = third.claim();
  ASSERT_TRUE(third_claim) << third_claim.error();
  EXPECT_EQ(*third_claim, Claim::Primary);
  fs::remove_all(dir);
}

TEST(SingleInstance, AStaleSocketFromACrashedRunDoesNotBlockTheNextLaunch) {
  auto dir = fresh_folder("stale");
  fs::create_directories(dir);
  std::ofstream(dir / "instance.sock") << "left over";
  std::ofstream(dir / "instance.lock") << "";
  SingleInstance instance(dir);
  auto claimed = instance.claim();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_EQ(*claimed, Claim::Primary);
  fs::remove_all(dir);
}

TEST(SingleInstance, ALockedInstanceThatNeverAnswersFailsInsteadOfHanging) {
  auto dir = fresh_folder("silent");
  SingleInstance first(dir);
  auto claimed = first.claim();
  ASSERT_TRUE(claimed);
  ASSERT_EQ(*claimed, Claim::Primary);
  // The running one never accepts: the later launch gives up with a reason.
  // (The connection is queued by the kernel, so the reply wait times out.)
  SingleInstance second(dir);
  auto start = std::chrono::steady_clock::now();
  auto failed = second.claim();
  EXPECT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  fs::remove_all(dir);
}
