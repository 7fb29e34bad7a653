// GIF_SESSIONS: the frame-by-frame encoding sessions, and the registry of
// running exports that `cancel_animation_job` reaches. One record, created
// and registered at start-up; destroying it aborts whatever still runs and
// joins its threads.
//
// A session: init starts the encoder (FrameEncoder) and a writer thread
// ("gif-writer"); each added frame waits in a bounded queue (32 frames) that
// the writer empties into FFmpeg, after background removal for transparent
// sessions; finish sends the end marker, joins the writer and completes the
// file. The queue is the back-pressure: a full queue holds the next add,
// and only that one: while it waits, a further add for the same session is
// refused at once, so a stalled encoder ties up one calling thread per
// session, not one per call. The number of sessions is bounded too.
//
// A session that receives no frame for the idle timeout (120 s) is aborted
// by the reaper thread ("gif-reaper"): FFmpeg killed and reaped, files
// removed, later calls answer "未找到指定的会话".
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "lib/commands/json_fwd.hpp"
#include "lib/result.hpp"
#include "media_backends/gif/animation_result.hpp"
#include "media_backends/gif/gif_options.hpp"
#include "media_backends/gif/job_control.hpp"
#include "media_backends/gif/progress.hpp"

namespace fennlow::rmbg {
class RmbgState;
}

namespace fennlow::gif {

inline constexpr const char* kSessionNotFound = "未找到指定的会话";
inline constexpr const char* kChannelClosed = "channel closed";
inline constexpr const char* kFrameStillQueued =
    "上一帧仍在等待写入编码器，请等待上一次 add_frame_to_session 完成后再发送下一帧";
inline constexpr std::size_t kQueueFrames = 32;
inline constexpr const char* kNoFfmpeg =
    "系统未检测到可用的 FFmpeg 二进制文件，无法进行动图生成。请确保系统已安装 FFmpeg 或已配置内置 FFmpeg。";

struct GifSessionsConfig {
  // A session without a frame for this long is aborted.
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(120)};
  // The folder results are written to (default: the dated "images" cache).
  std::function<Result<std::string>()> images_dir;
  // Sends "animation-progress" to the pages; empty: no events.
  EmitFn emit;
  // Open sessions (one FFmpeg each) and direct exports running at once;
  // more are refused with a text that says so.
  std::size_t max_sessions = 8;
  std::size_t max_exports = 4;
  // A direct export without a job id cannot be cancelled by the page: it is
  // ended after this long.
  std::chrono::milliseconds export_time_limit{std::chrono::minutes(10)};
};

class GifSessions {
 public:
  explicit GifSessions(GifSessionsConfig config = {});
  ~GifSessions();
  GifSessions(const GifSessions&) = delete;
  GifSessions& operator=(const GifSessions&) = delete;

  // `options` already range-checked. Refuses an id that is not a plain file
  // name; a transparent session needs `rmbg` with a model present.
  Result<void> init(const std::string& id, const GifOptions& options, std::shared_ptr<rmbg::RmbgState> rmbg);
  Result<void> add_frame(const std::string& id, Bytes frame);
  AnimationResult finish(const std::string& id);

  // Aborts the session `id` and cancels every running export registered
  // under `id`. Whether anything was found.
  bool cancel(const std::string& id);

  std::size_t session_count() const;

  // A place for one direct export; the error says why there is none. The
  // place is given back when the returned holder goes.
  Result<std::shared_ptr<void>> reserve_export();

  // Exports register their control under their job id for cancellation.
  void register_job(const std::string& id, const std::shared_ptr<JobControl>& control);
  void unregister_job(const std::string& id, const std::shared_ptr<JobControl>& control);

  const GifSessionsConfig& config() const { return config_; }
  Result<std::string> images_dir() const;

  struct Session;

 private:
  void reaper_loop();
  void abort_session(const std::shared_ptr<Session>& s);
  std::shared_ptr<Session> find(const std::string& id) const;

  GifSessionsConfig config_;
  std::mutex init_mu_;  // one init at a time (a duplicate id is aborted first)
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::multimap<std::string, std::shared_ptr<JobControl>> jobs_;
  std::size_t exports_ = 0;

  std::mutex reaper_mu_;
  std::condition_variable reaper_cv_;
  bool stopping_ = false;
  std::thread reaper_;
};

}  // namespace fennlow::gif
