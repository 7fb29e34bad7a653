/*
 * Holds process-wide FFmpeg state in one static State, shared by both stages and by every query.
 * Stage 1 (setup_resource_ffmpeg) accepts an FFmpeg that already runs, else puts the bundled
 * copy's folder first on PATH and probes again. Stage 2 (scan_installed_software) runs at most
 * once and does the same with an FFmpeg found in installed software. A successful probe is cached
 * in ffmpeg_ready. When stage 1 is handed to a worker, stage1_pending and the condition variable
 * make most queries wait until it has finished.
 */
#include "core/ffmpeg_env/ffmpeg_env.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "lib/log/log.hpp"
#include "core/ffmpeg_env/scan.hpp"
#include "platform/env.hpp"
#include "platform/installed_software.hpp"
#include "platform/path_list.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace fennlow::ffmpeg_env {

namespace {

constexpr log::Logger kLog{"FFmpegEnv"};

constexpr auto kRelaxed = std::memory_order_relaxed;

struct State {
  std::atomic<bool> ffmpeg_ready{false};
  std::atomic<bool> phase1_success{false};
  std::atomic<bool> phase2_success{false};
  std::atomic<bool> phase2_scanned{false};
  std::mutex path_mu;
  std::optional<std::string> path;
  // Stage 1 running in the background (start_ffmpeg_stage1): every answer
  // about FFmpeg waits for it, so callers see what a synchronous stage 1
  // would have left.
  std::mutex stage1_mu;
  std::condition_variable stage1_cv;
  // Guarded by stage1_mu; true only from start_ffmpeg_stage1 until its posted task has finished
  // stage 1.
  bool stage1_pending = false;
};

// A function-local static, constructed once on first use even when several threads call this at
// the same time.
State& state() {
  static State s;
  return s;
}

// Converts the path before taking the lock, so that path_mu is held only for the assignment.
void remember_path(const std::filesystem::path& p) {
  std::string text = platform::path_text(p);
  std::lock_guard lock(state().path_mu);
  state().path = std::move(text);
}

// Returns at once when stage 1 was never started in the background, or has already ended.
void wait_for_stage1() {
  State& s = state();
  std::unique_lock lock(s.stage1_mu);
  s.stage1_cv.wait(lock, [&] { return !s.stage1_pending; });
}

// Stage 1 itself calls this rather than probe_ffmpeg, which would wait on its own pending flag.
// Only success is cached; a failed probe starts ffmpeg again next time.
bool probe_now() {
  if (state().ffmpeg_ready.load(kRelaxed)) return true;
  auto out = platform::run_capture({"ffmpeg", "-version"});
  if (!out || !out->status.success()) return false;
  state().ffmpeg_ready.store(true, kRelaxed);
  return true;
}

}  // namespace

bool probe_ffmpeg() {
  wait_for_stage1();
  return probe_now();
}

bool ensure_ffmpeg() {
  if (probe_ffmpeg()) return true;
  scan_installed_software();
  return probe_ffmpeg();
}

void setup_resource_ffmpeg(const Result<std::filesystem::path>& resource_dir) {
  State& s = state();
  if (probe_now()) {
    kLog.info("第一阶段：系统已存在可用的 FFmpeg，配置成功。");
    s.phase1_success.store(true, kRelaxed);
    // The path is remembered only if the bare name resolves on PATH; otherwise ffmpeg_path() stays
    // empty even though FFmpeg works.
    if (auto found = platform::find_executable("ffmpeg")) remember_path(*found);
    return;
  }
  kLog.info("第一阶段：系统中未检测到可用的 FFmpeg，尝试寻找内置打包的 FFmpeg...");
  if (!resource_dir) {
    kLog.warn("第一阶段：无法获取资源目录: " + resource_dir.error());
    s.phase1_success.store(false, kRelaxed);
    return;
  }
  // The bundled copy is expected at <resource dir>/resources/ffmpeg/<platform file name>.
  const std::filesystem::path dir = *resource_dir / "resources" / "ffmpeg";
  const std::filesystem::path exe = dir / platform::kFfmpegFileName;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(exe, ec)) {
    kLog.warn("第一阶段：未在内置资源目录中找到 FFmpeg (期望路径: " +
            platform::path_text(exe) + ")");
    kLog.warn("第一阶段：后续将尝试在第三方应用中寻找 FFmpeg.exe !");
    s.phase1_success.store(false, kRelaxed);
    return;
  }
  kLog.info("第一阶段：找到内置 FFmpeg 可执行文件: " + platform::path_text(exe));
  // Prepending puts this folder ahead of every other PATH entry, so the probe that follows starts
  // the bundled copy.
  if (auto prepended = platform::prepend_to_process_path(dir.native()); !prepended) {
    kLog.warn("第一阶段：拼接环境变量路径失败: " + prepended.error());
    s.phase1_success.store(false, kRelaxed);
    return;
  }
  kLog.info("第一阶段：成功将内置 FFmpeg 目录添加到 PATH 中。");
  if (probe_now()) {
    kLog.info("第一阶段：内置 FFmpeg 配置成功且可用！");
    s.phase1_success.store(true, kRelaxed);
    remember_path(exe);
  } else {
    kLog.warn("第一阶段：已设置环境变量但内置 FFmpeg 依然不可用。");
    s.phase1_success.store(false, kRelaxed);
  }
}

void ffmpeg_stage1() { setup_resource_ffmpeg(platform::executable_dir()); }

void start_ffmpeg_stage1(const std::function<void(std::function<void()>)>& post) {
  State& s = state();
  {
    std::lock_guard lock(s.stage1_mu);
    // The flag is set before posting, so a query made straight after this call waits even if the
    // worker has not yet started.
    s.stage1_pending = true;
  }
  // State is a static, so the reference captured here stays valid for the worker.
  post([&s] {
    ffmpeg_stage1();
    {
      std::lock_guard lock(s.stage1_mu);
      // The flag is cleared under the lock before notifying, so waiters re-checking the predicate
      // see it false.
      s.stage1_pending = false;
    }
    s.stage1_cv.notify_all();
  });
}

bool scan_installed_software() { return scan_installed_software(system_scan_sources()); }

bool scan_installed_software(const ScanSources& sources) {
  // Waits for stage 1 so that the scan is skipped when stage 1 has made FFmpeg usable.
  wait_for_stage1();
  State& s = state();
  // This early success leaves phase2_scanned unset, so a later scan is still possible.
  if (s.ffmpeg_ready.load(kRelaxed)) return true;
  // exchange: of two concurrent callers only one scans.
  if (s.phase2_scanned.exchange(true, kRelaxed)) return false;

  kLog.info("第二阶段：开始扫描已安装的第三方视频软件中是否有 FFmpeg...");
  kLog.info("正在从桌面快捷方式和安装目录按优先级扫描 FFmpeg...");
  auto found = find_installed_ffmpeg(sources);
  if (!found) {
    kLog.info("未能在任何已安装视频软件中扫描到 ffmpeg.exe。");
    kLog.info("第二阶段：未能在任何已安装的第三方视频软件中匹配到 ffmpeg.exe。");
    s.phase2_success.store(false, kRelaxed);
    return false;
  }

  // The first FFmpeg found decides the scan, whether or not it works.
  const std::string exe_text = platform::path_text(found->executable);
  kLog.info("成功匹配高优先级软件 " + found->product + "，获取到 ffmpeg.exe: " + exe_text);
  const std::filesystem::path dir = found->executable.parent_path();
  // A bare file name has no parent folder to put on PATH.
  if (dir.empty()) {
    s.phase2_success.store(false, kRelaxed);
    return false;
  }
  auto prepended = platform::prepend_to_process_path(dir.native());
  if (!prepended) {
    kLog.warn("第二阶段：拼接第三方视频软件环境变量路径失败: " + prepended.error());
    s.phase2_success.store(false, kRelaxed);
    return false;
  }
  // A PATH that was not set counts as a failure, even though prepending itself reported no error.
  if (*prepended == platform::PrependOutcome::PathUnset) {
    s.phase2_success.store(false, kRelaxed);
    return false;
  }
  kLog.info("第二阶段：成功将第三方视频软件的 FFmpeg 目录 " + platform::path_text(dir) +
          " 添加到 PATH 中。");
  if (!probe_now()) {
    s.phase2_success.store(false, kRelaxed);
    return false;
  }
  kLog.info("第二阶段：第三方视频软件 FFmpeg 扫描并配置成功！");
  s.phase2_success.store(true, kRelaxed);
  // probe_now has already set this flag; setting it again keeps the scan's success explicit.
  s.ffmpeg_ready.store(true, kRelaxed);
  remember_path(found->executable);
  return true;
}

std::optional<std::string> ffmpeg_path() {
  wait_for_stage1();
  std::lock_guard lock(state().path_mu);
  return state().path;
}

bool phase1_success() {
  wait_for_stage1();
  return state().phase1_success.load(kRelaxed);
}
// Stage 1 never touches the phase-2 flags, so these two getters do not wait for it.
bool phase2_success() { return state().phase2_success.load(kRelaxed); }
bool phase2_scanned() { return state().phase2_scanned.load(kRelaxed); }

}  // namespace fennlow::ffmpeg_env
