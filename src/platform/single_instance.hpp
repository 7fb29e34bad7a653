// One running program per user. The first launch holds an exclusive lock and
// listens on a private local socket; a later launch finds the lock taken,
// asks the running one over the socket to bring its window forward, and
// ends. Restart releases both before the new process starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/result.hpp"

namespace fennlow::platform {

// What claiming found; an error when it is neither.
enum class Claim {
  Primary,     // this process is the running instance
  HandedOver,  // another instance runs and has been asked to come forward
};

class SingleInstance {
 public:
  // `folder` holds the lock and the socket; it is created private (0700).
  explicit SingleInstance(std::filesystem::path folder);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // A later launch passes `files` (absolute paths, e.g. a project the
  // person double-clicked) to the running instance with the hand-over.
  Result<Claim> claim(const std::vector<std::string>& files = {});

  // Primary only: the listening socket, to be watched for readability.
  int listen_fd() const { return listen_fd_; }
  // Primary only: accepts one waiting hand-over and answers it. Returns true
  // when a later launch of the same user asked to bring the window forward;
  // the files it passed are added to `files` when given.
  bool accept_handover(std::vector<std::string>* files = nullptr);

  // Gives up the lock and the socket (before a restart, and on exit).
  void release();

  // The default folder: $XDG_RUNTIME_DIR/<app id>, else <app data>/run.
  static std::filesystem::path default_folder();

 private:
  std::filesystem::path folder_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
};

}  // namespace fennlow::platform
