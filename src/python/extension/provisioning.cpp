/*
 * Prepares a user root's private Python environment. init creates the folders and, while the
 * marker is absent, starts one detached thread per environment folder that calls unpack. That
 * thread records the outcome in states_ under mu_ and wakes wait_idle through cv_. status reads
 * the marker first and states_ second, so a finished unpack reads as ready even before its state
 * entry is updated. unpack wipes the folder, extracts the archive and writes the marker last.
 */
#include "python/extension/provisioning.hpp"

#include <fstream>
#include <system_error>
#include <thread>

#include "platform/text.hpp"
#include "python/extension/archive.hpp"
#include "python/loggers.hpp"

namespace fennlow::python {

namespace {

std::string text(const fs::path& p) { return platform::path_text(p); }

// Writes the marker's five bytes and makes sure they reached the file.
Status write_marker(const fs::path& path) {
  // Truncates any earlier content so the file holds exactly the word "ready".
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return Error{"无法写入就绪标记 " + text(path) + ": " + std::generic_category().message(errno)};
  f << "ready";
  // Closing flushes the data; checking the stream again catches a write that failed only at that
  // point.
  f.close();
  if (!f) return Error{"无法写入就绪标记 " + text(path) + ": " + std::generic_category().message(errno)};
  return {};
}

}  // namespace

// Makes one key per folder however it is spelled, e.g. "root/./python_env" and its absolute form
// map to the same entry; if absolute() fails, the given path is normalized as is.
std::string Provisioner::key(const fs::path& target) {
  std::error_code ec;
  fs::path abs = fs::absolute(target, ec);
  return (ec ? target : abs).lexically_normal().string();
}

Status Provisioner::init(const Layout& layout) {
  kInitLog.info("工作空间初始化");
  kInitLog.detail(text(layout.root));
  // Existing folders are skipped; the first one that cannot be created stops init with its error.
  for (const fs::path& dir : {layout.nodes(), layout.models(), layout.env(), layout.temp()}) {
    std::error_code ec;
    if (fs::exists(dir, ec)) continue;
    fs::create_directories(dir, ec);
    if (ec) return Error{"无法创建目录 " + text(dir) + ": " + ec.message()};
    kInitLog.info("已创建目录: " + text(dir));
  }

  std::error_code ec;
  // An exists() error counts as no marker.
  if (fs::exists(layout.marker(), ec)) {
    kInitLog.info("Python 环境已就绪 (tag 存在)");
  } else {
    bool start = false;
    {
      // Checking and claiming under the lock means concurrent inits start at most one unpack per
      // folder; claiming also clears a previous failure.
      std::lock_guard lock(mu_);
      State& state = states_[key(layout.env())];
      if (!state.running) {
        state = State{true, std::nullopt};
        start = true;
      }
    }
    if (start) {
      kInitLog.info("检测到 Python 环境未就绪，准备初始化...");
      // The thread holds a shared_ptr to the provisioner, so the object must be owned by a
      // shared_ptr, and it then outlives the detached thread.
      std::thread([self = shared_from_this(), target = layout.env()] {
        Status result = self->unpack(target);
        // Told before the unpack counts as ended, so whoever waited for the
        // end has the event too.
        if (self->on_unpacked_) self->on_unpacked_(result);
        // Ends the run and keeps any failure for status; a success leaves failure empty, since it
        // was cleared when the run was claimed.
        std::lock_guard lock(self->mu_);
        State& state = self->states_[key(target)];
        state.running = false;
        if (!result.ok()) state.failure = result.error();
        self->cv_.notify_all();
      }).detach();
    } else {
      kInitLog.info("Python 环境正在解压，等待完成");
    }
  }
  kInitLog.info("基础检查完成: " + text(layout.root));
  // Returns success while an unpack may still be running; its outcome arrives through status or
  // the callback.
  return {};
}

Result<bool> Provisioner::status(const Layout& layout) {
  std::error_code ec;
  if (fs::exists(layout.marker(), ec)) return true;
  std::lock_guard lock(mu_);
  auto it = states_.find(key(layout.env()));
  // A failure is reported only once its run has ended; a new claim clears it.
  if (it != states_.end() && !it->second.running && it->second.failure) {
    return Error{*it->second.failure};
  }
  return false;
}

Status Provisioner::unpack(const fs::path& target) {
  auto fail = [](std::string error) -> Status {
    kInitErrorLog.info("解压失败: " + error);
    return Error{std::move(error)};
  };
  std::error_code ec;
  // Any leftover folder is removed first so extraction starts empty; a removal error is ignored,
  // and create_directories reports a folder it cannot make.
  if (fs::exists(target, ec)) {
    kInitLog.info("清理旧的（可能损坏的）环境目录");
    fs::remove_all(target, ec);
  }
  fs::create_directories(target, ec);
  if (ec) return fail("无法创建目录 " + text(target) + ": " + ec.message());

  auto dir = resource_dir(resource_dir_);
  if (!dir) return fail("无法获取资源目录: " + dir.error());
  fs::path zip = resource_python_dir(*dir) / "python_env.zip";
  if (!fs::exists(zip, ec)) return fail("未找到 Python 环境压缩包 (搜索路径: " + text(zip) + ")");

  kInitLog.info("正在解压 " + text(zip) + " 到 " + text(target));
  Status extracted = extract_zip(zip, target);
  if (!extracted) return fail("解压失败: " + extracted.error());
  kInitLog.info("Python 环境解压成功！");

  Status marked = write_marker(target / kReadyMarker);
  if (!marked) return fail(marked.error());
  kInitLog.info("Python 环境解压并初始化完成");
  return {};
}

// Waits until no folder has an unpack running; the predicate is rechecked on each notify and on
// spurious wakeups.
bool Provisioner::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, limit, [&] {
    for (const auto& [k, s] : states_) {
      if (s.running) return false;
    }
    return true;
  });
}

}  // namespace fennlow::python
