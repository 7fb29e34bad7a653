// The private environment of a user root: preparing the folders, unpacking
// the archive in the background, and telling whether it is ready.
//
// The marker env_ready.txt is written last, so an interrupted unpack leaves
// the environment "absent" and the next init unpacks again. The provisioner
// also remembers, per target folder, whether an unpack is running or how the
// last one failed, so a second init never deletes a folder being filled and
// a failure reaches the page instead of an endless "not ready".
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "python/extension/layout.hpp"
#include "python/status.hpp"

namespace fennlow::python {

class Provisioner : public std::enable_shared_from_this<Provisioner> {
 public:
  explicit Provisioner(fs::path resource_dir_setting) : resource_dir_(std::move(resource_dir_setting)) {}

  // init_extension_env for `layout`: the four folders, then (unless the
  // marker exists or an unpack for it runs) the background unpack.
  Status init(const Layout& layout);
  // check_python_env_status: true with the marker; the failure text of the
  // last unpack when it failed; false otherwise (absent or unpacking).
  Result<bool> status(const Layout& layout);
  // The unpack task's body, run on the calling thread.
  Status unpack(const fs::path& target);

  // Called on the unpacking thread when a background unpack ends, with its
  // outcome (the page hears of it as "python-env-unpacked").
  void on_unpacked(std::function<void(const Status&)> callback) { on_unpacked_ = std::move(callback); }

  // Waits until no unpack runs (tests, benchmarks); false on timeout.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  struct State {
    bool running = false;
    std::optional<std::string> failure;
  };
  static std::string key(const fs::path& target);

  fs::path resource_dir_;
  std::function<void(const Status&)> on_unpacked_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, State> states_;
};

}  // namespace fennlow::python
