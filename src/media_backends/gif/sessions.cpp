/*
 * Runs GifSessions. Sessions and job controls share one mutex (mu_). Each Session pairs a
 * FrameEncoder with a writer thread fed through a bounded deque: add_frame pushes, the writer
 * pops, optionally removes the background and writes to FFmpeg. finish queues an empty frame as
 * the end marker, joins the writer, then finishes or aborts the encoder. Every path that ends a
 * session first removes it from sessions_, so later calls get "not found", and aborting goes
 * through abort_session outside mu_.
 */
#include "media_backends/gif/sessions.hpp"

#include <atomic>
#include <deque>
#include <optional>
#include <vector>

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "lib/cache/cache.hpp"
#include "lib/log/log.hpp"
#include "lib/runtime/executors.hpp"
#include "platform/file_name.hpp"
#include "platform/text.hpp"
#include "media_backends/gif/frame_encoder.hpp"
#include "media_backends/rmbg/pipeline.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"
#include "platform/thread_name.hpp"

namespace fennlow::gif {

namespace fs = std::filesystem;

namespace {
// A steady-clock count in nanoseconds, held as an integer so it fits the atomic last_activity.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

struct GifSessions::Session {
  std::string id;
  GifOptions options;
  std::shared_ptr<JobControl> control = std::make_shared<JobControl>();
  std::unique_ptr<FrameEncoder> encoder;
  std::shared_ptr<rmbg::RmbgState> rmbg;  // transparent sessions only
  ProgressReporter progress;

  std::mutex send_mu;  // one sender at a time, so the end marker follows pending frames
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Bytes> queue;
  bool end_sent = false;  // the end marker is queued: no frame may follow it
  bool closed = false;    // the writer has ended, or the session was aborted
  std::optional<std::string> writer_error;
  // Written by add_frame and the writer and read by the reaper, none of which hold the session's
  // mutex, hence atomic.
  std::atomic<std::int64_t> last_activity{now_ns()};
  std::thread writer;

  void touch() { last_activity = now_ns(); }

  // Queues a frame (or the end marker), waiting for room. A frame finds
  // another sender already waiting and is refused (`wait_behind` false);
  // the end marker waits its turn.
  Result<void> push(Bytes frame, bool wait_behind = true) {
    // The send lock is taken by blocking or by try_lock depending on `wait_behind`.
    std::unique_lock send(send_mu, std::defer_lock);
    if (wait_behind) {
      send.lock();
    } else if (!send.try_lock()) {
      return Error{kFrameStillQueued};
    }
    {
      std::unique_lock lock(mu);
      // This waits for room below kQueueFrames (32). A closed session also wakes the waiter so it
      // does not block for ever.
      cv.wait(lock, [&] { return queue.size() < kQueueFrames || closed; });
      // Once the writer has ended or the end marker is queued, nothing more is accepted. A
      // cancelled session answers with the cancelled error instead of "channel closed".
      if (closed || end_sent) return control->cancelled() ? cancelled_error() : Error{kChannelClosed};
      // An empty frame is the end marker.
      if (frame.empty()) end_sent = true;
      queue.push_back(std::move(frame));
    }
    cv.notify_all();
    return {};
  }

  // Drops pending frames and wakes both the writer and any blocked pusher.
  void close() {
    {
      std::lock_guard lock(mu);
      closed = true;
      queue.clear();
    }
    cv.notify_all();
  }

  void writer_loop() {
    platform::set_thread_name("gif-writer");
    std::optional<std::string> error;
    for (;;) {
      Bytes frame;
      {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return !queue.empty() || closed; });
        // close() clears the queue, so a closed session reaches here empty and the writer stops
        // without encoding what was left.
        if (queue.empty()) break;  // aborted
        frame = std::move(queue.front());
        queue.pop_front();
      }
      // This wakes a pusher waiting for room now that one slot is free.
      cv.notify_all();
      if (frame.empty()) break;  // end of stream
      if (rmbg) {
        rmbg::InferenceInput in;
        in.bytes = std::move(frame);
        in.width = options.width;
        in.height = options.height;
        auto image = rmbg::remove_background(*rmbg, std::move(in), std::nullopt);
        if (!image) {
          error = image.error();
          break;
        }
        frame = std::move(image->pixels);
      }
      auto written = encoder->write_frame(frame.data(), frame.size());
      if (!written) {
        // A cancelled write keeps the plain cancelled text; any other failure gets the stdin
        // prefix.
        error = unless_cancelled(written.failure(), "FFmpeg stdin 写入错误: ").text;
        break;
      }
      touch();
      progress.report("frames", static_cast<double>(encoder->frames()), -1);
    }
    {
      // Closing under mu refuses further pushes. writer_error is read by finish only after the
      // join.
      std::lock_guard lock(mu);
      closed = true;
      writer_error = std::move(error);
      queue.clear();
    }
    cv.notify_all();
  }
};

GifSessions::GifSessions(GifSessionsConfig config) : config_(std::move(config)) {
  // The reaper starts with the registry and is joined first in the destructor.
  reaper_ = std::thread([this] { reaper_loop(); });
}

GifSessions::~GifSessions() {
  {
    std::lock_guard lock(reaper_mu_);
    stopping_ = true;
  }
  // Stopping the reaper first keeps it from aborting sessions concurrently with the loop below.
  reaper_cv_.notify_all();
  reaper_.join();
  std::vector<std::shared_ptr<Session>> open;
  std::vector<std::shared_ptr<JobControl>> running;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, s] : sessions_) open.push_back(s);
    sessions_.clear();
    for (auto& [id, c] : jobs_) running.push_back(c);
  }
  // Cancel and abort run outside mu_ because abort_session calls unregister_job, which locks mu_
  // again.
  for (auto& c : running) c->cancel();
  for (auto& s : open) abort_session(s);
}

Result<std::string> GifSessions::images_dir() const {
  if (config_.images_dir) return config_.images_dir();
  return get_cache_path("images");
}

std::shared_ptr<GifSessions::Session> GifSessions::find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

std::size_t GifSessions::session_count() const {
  std::lock_guard lock(mu_);
  return sessions_.size();
}

Result<std::shared_ptr<void>> GifSessions::reserve_export() {
  std::lock_guard lock(mu_);
  if (exports_ >= config_.max_exports) {
    return Error{"同时进行的动图导出过多（上限 " + std::to_string(config_.max_exports) +
                 " 个），请等待其他导出完成后再试"};
  }
  ++exports_;
  // The deleter does not free `this`. It only gives the place back, so the holder must go before
  // this registry does.
  return std::shared_ptr<void>(static_cast<void*>(this), [this](void*) {
    std::lock_guard release(mu_);
    --exports_;
  });
}

void GifSessions::register_job(const std::string& id, const std::shared_ptr<JobControl>& control) {
  std::lock_guard lock(mu_);
  jobs_.emplace(id, control);
}

void GifSessions::unregister_job(const std::string& id, const std::shared_ptr<JobControl>& control) {
  std::lock_guard lock(mu_);
  auto [a, b] = jobs_.equal_range(id);
  for (auto it = a; it != b; ++it) {
    // Only the entry holding this control is erased, so another entry under the same id stays
    // registered.
    if (it->second == control) {
      jobs_.erase(it);
      return;
    }
  }
}

Result<void> GifSessions::init(const std::string& id, const GifOptions& options,
                               std::shared_ptr<rmbg::RmbgState> rmbg) {
  // The id becomes a file name in the images folder.
  if (auto ok = platform::check_file_name(id); !ok) return ok;
  if (!ffmpeg_env::ensure_ffmpeg()) return Error{kNoFfmpeg};
  // A transparent session without a model would fail only at its first frame.
  if (options.transparent) {
    if (!rmbg) return Error{"RmbgState is not registered"};
    if (auto model = rmbg->model_path(); !model) return Error{model.error()};
  }

  // init_mu_ makes two inits of one id take turns, so both cannot abort the old session and then
  // insert.
  std::lock_guard init_lock(init_mu_);
  std::shared_ptr<Session> old;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) {
      old = it->second;
      sessions_.erase(it);
    } else if (jobs_.count(id)) {
      // Being finished right now: its last pass still writes the file.
      return Error{"会话正在生成中，无法重新创建: " + id};
    } else if (sessions_.size() >= config_.max_sessions) {
      return Error{"动图会话过多: 已有 " + std::to_string(sessions_.size()) +
                   " 个会话未结束（上限 " + std::to_string(config_.max_sessions) +
                   "），请先完成或取消其中的会话"};
    }
  }
  // The same id names the same file: the old session's FFmpeg must be gone
  // and its file removed before a new one starts writing.
  if (old) abort_session(old);

  auto dir = images_dir();
  if (!dir) return Error{dir.error()};
  // For example, id "clip1" with format "webp" writes to "<images dir>/clip1.webp".
  const fs::path output = fs::path(*dir) / (id + "." + extension_of(options.output_format()));

  auto s = std::make_shared<Session>();
  s->id = id;
  s->options = options;
  if (options.transparent) s->rmbg = std::move(rmbg);
  if (config_.emit) s->progress = ProgressReporter(config_.emit, id);
  auto encoder = FrameEncoder::start(options, output, s->control, &s->progress);
  if (!encoder) return Error{"FFmpeg 启动失败: " + encoder.error()};
  s->encoder = std::move(*encoder);
  // The thread holds a raw pointer. Every path that drops a session (finish, abort_session and the
  // destructor through it) joins the writer first.
  s->writer = std::thread([s = s.get()] { s->writer_loop(); });
  std::lock_guard lock(mu_);
  sessions_[id] = s;
  // The jobs_ entry lets cancel reach the session, and it outlives the map entry during finish so
  // a re-init of the id is refused.
  jobs_.emplace(id, s->control);
  return {};
}

Result<void> GifSessions::add_frame(const std::string& id, Bytes frame) {
  auto s = find(id);
  if (!s) return Error{kSessionNotFound};
  const std::uint64_t expected = s->options.frame_bytes();
  // An empty frame skips the size check and is queued as the end marker. A 320x240 session expects
  // 307200 bytes.
  if (!frame.empty() && frame.size() != expected) {
    return Error{"帧数据长度错误: 收到 " + std::to_string(frame.size()) + " 字节，应为 " +
                 std::to_string(s->options.width) + "x" + std::to_string(s->options.height) + "x4 = " +
                 std::to_string(expected) + " 字节"};
  }
  s->touch();
  // wait_behind false: a second add while one is blocked is refused at once.
  return s->push(std::move(frame), false);
}

AnimationResult GifSessions::finish(const std::string& id) {
  std::shared_ptr<Session> s;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return AnimationResult::failure(kSessionNotFound);
    s = it->second;
    // The session leaves the map before the long work, but its jobs_ entry stays until
    // unregister_job below.
    sessions_.erase(it);
  }
  // The end marker; a writer that already ended (or an early marker) is fine.
  (void)s->push(Bytes{});
  s->writer.join();

  AnimationResult result;
  // This starts as the cancelled error, which is what the cancelled branch returns.
  Result<std::uint64_t> size = cancelled_error();
  if (s->control->cancelled()) {
    s->encoder->abort();
  } else if (s->writer_error) {
    s->encoder->abort();
    size = Error{*s->writer_error};
  } else {
    size = s->encoder->finish();
  }
  unregister_job(id, s->control);
  if (!size) return AnimationResult::failure(size.error());

  const fs::path& out = s->encoder->output();
  result.path = platform::path_text(out);
  // The leading dot is dropped, so ".gif" becomes "gif".
  result.extension = out.extension().string().substr(out.has_extension() ? 1 : 0);
  result.format = result.extension == "webp" ? "webp" : "gif";
  result.size = *size;
  result.success = 1;
  log::unterminated(log::Level::Info,
            "[finish_gif_session]返回生成路径：" + result.path + "，大小：" + std::to_string(result.size));
  return result;
}

void GifSessions::abort_session(const std::shared_ptr<Session>& s) {
  // Cancelling kills FFmpeg so a blocked write in the writer returns. close() then wakes a writer
  // waiting on an empty queue, so the join can finish before the encoder removes its files.
  s->control->cancel();
  s->close();
  if (s->writer.joinable()) s->writer.join();
  if (s->encoder) s->encoder->abort();
  unregister_job(s->id, s->control);
}

bool GifSessions::cancel(const std::string& id) {
  std::shared_ptr<Session> s;
  // Controls are collected under mu_ and cancelled after releasing it.
  std::vector<std::shared_ptr<JobControl>> running;
  {
    std::lock_guard lock(mu_);
    auto it = sessions_.find(id);
    if (it != sessions_.end()) {
      s = it->second;
      sessions_.erase(it);
    }
    auto [a, b] = jobs_.equal_range(id);
    for (auto j = a; j != b; ++j) running.push_back(j->second);
  }
  for (auto& c : running) c->cancel();
  if (s) abort_session(s);
  return s || !running.empty();
}

void GifSessions::reaper_loop() {
  platform::set_thread_name("gif-reaper");
  // With the 120 s default the tick is 1 s, and with 2 s it is 500 ms. The wait below never uses
  // less than 1 ms.
  const auto tick = std::min<std::chrono::milliseconds>(config_.idle_timeout / 4, std::chrono::seconds(1));
  std::unique_lock rl(reaper_mu_);
  while (!reaper_cv_.wait_for(rl, std::max(tick, std::chrono::milliseconds(1)), [&] { return stopping_; })) {
    const std::int64_t limit =
        now_ns() - std::chrono::duration_cast<std::chrono::nanoseconds>(config_.idle_timeout).count();
    std::vector<std::shared_ptr<Session>> stale;
    {
      std::lock_guard lock(mu_);
      for (auto it = sessions_.begin(); it != sessions_.end();) {
        // Stale means no push and no written frame for longer than idle_timeout.
        if (it->second->last_activity.load() < limit) {
          stale.push_back(it->second);
          it = sessions_.erase(it);
        } else {
          ++it;
        }
      }
    }
    if (stale.empty()) continue;
    // reaper_mu_ is released while aborting so the destructor can set stopping_ without waiting
    // for the joins.
    rl.unlock();
    for (auto& s : stale) {
      log::Logger{"GIF"}.warn("会话空闲超时，已中止: " + s->id);
      abort_session(s);
    }
    rl.lock();
  }
}

}  // namespace fennlow::gif
