/*
 * Runs one timeline export from start to finish. run_export checks the range, the sources and the
 * output folder, then starts an FFmpeg encoder, or the animation encoder for GIF and WebP. It
 * builds every frame from the compositor's draw list, drawing pictures from per-clip decoders,
 * cached still images and text pictures the page supplied. Each finished canvas is piped to the
 * encoder, with progress reported after each frame. Every FFmpeg child is held in a Child, so
 * leaving its scope kills and reaps it, and RemoveOnExit deletes the temporary files on every
 * return. Only a full success renames the temporary file over the target.
 */
#include "export/export_job.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "export/compositor.hpp"
#include "lib/log/log.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file.hpp"
#include "platform/file_status.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "media_backends/gif/ffmpeg_process.hpp"
#include "media_backends/gif/frame_encoder.hpp"
#include "media_backends/gif/output_check.hpp"
#include <nlohmann/json.hpp>

namespace fennlow::exporter {

namespace fs = std::filesystem;
using gif::FfmpegProcess;

namespace {

constexpr log::Logger kLog{"Export"};

// Reads exactly `size` bytes; false at the end of the stream.
Result<bool> read_full(FfmpegProcess& p, std::uint8_t* data, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    auto n = p.read(data + filled, size - filled);
    if (!n) return Error{n.error()};
    if (*n == 0) return false;
    filled += *n;
  }
  return true;
}

// Kills and reaps a child when the owner lets go of it.
struct Child {
  std::shared_ptr<FfmpegProcess> proc;
  std::shared_ptr<gif::JobControl> control;
  Child() = default;
  Child(std::shared_ptr<FfmpegProcess> p, std::shared_ptr<gif::JobControl> c)
      : proc(std::move(p)), control(std::move(c)) {}
  Child(Child&&) = default;
  Child& operator=(Child&&) = default;
  ~Child() {
    if (!proc) return;
    proc->kill();
    proc->wait();
    control->detach(proc);
  }
};

// Starts FFmpeg with the requested pipes and attaches it to the job control so a cancel can kill
// it. The Child is built before attaching, so when attach refuses, returning drops it and the
// just-started process is killed and reaped.
Result<Child> start_child(const Args& args, bool stdin_pipe, bool stdout_pipe,
                          const std::shared_ptr<gif::JobControl>& control) {
  gif::ChildOptions co;
  co.stdin_pipe = stdin_pipe;
  co.stdout_pipe = stdout_pipe;
  auto p = FfmpegProcess::start(args, std::move(co));
  if (!p) return Error{"FFmpeg 启动失败: " + p.error()};
  Child c(*p, control);
  if (!control->attach(*p)) return Error{gif::kCancelledText};
  return c;
}

// Runs a one-shot FFmpeg reader and takes exactly w × h × 4 RGBA bytes from it, 20000 bytes for
// 100 × 50. Cancellation is checked before a short read is reported, so a killed child shows as a
// cancel rather than a read failure.
Result<Picture> read_picture(const Args& args, int w, int h, const std::shared_ptr<gif::JobControl>& control,
                             const std::string& what) {
  auto child = start_child(args, false, true, control);
  if (!child) return Error{child.error()};
  Picture pic;
  pic.width = w;
  pic.height = h;
  pic.rgba.resize(static_cast<std::size_t>(w) * h * 4);
  auto ok = read_full(*child->proc, pic.rgba.data(), pic.rgba.size());
  if (control->cancelled()) return Error{gif::kCancelledText};
  if (!ok || !*ok) {
    const auto status = child->proc->wait();
    return Error{"无法读取 " + what + ": " + gif::exit_failure_text(status, child->proc->stderr_tail())};
  }
  pic.update_opaque();
  return pic;
}

// The frames of one clip on screen, read in order from an FFmpeg decoder.
class ClipReader {
 public:
  // Keeps a reference to the media entry, so the Document must outlive the reader; no decoder
  // starts until the first call to at().
  ClipReader(const Media& m, int tw, int th, double fps, Crop crop) : media_(m), tw_(tw), th_(th), fps_(fps), crop_(crop) {}

  // The picture showing at `source_time` (which never goes back).
  Result<const Picture*> at(double source_time, const std::shared_ptr<gif::JobControl>& control) {
    // The first call starts the decoder at the whole second one to two seconds before the
    // requested time: for 5.3 s it seeks to 4 s, for 0.4 s to 0. Frames are then counted as slots
    // of 1 / fps seconds from that point.
    if (!child_.proc && !ended_) {
      // Up to two seconds early: the frames before the first one needed are read and passed over.
      first_ = std::floor(std::max(0.0, source_time - 1.0));
      auto c = start_child(video_reader_args(media_.path, first_, fps_, tw_, th_, crop_), false, true, control);
      if (!c) return Error{c.error()};
      child_ = std::move(*c);
      pic_.width = tw_;
      pic_.height = th_;
      // Reads land in next_, which is swapped into pic_ only after a full frame arrived, so a
      // stream ending mid-frame leaves the last good picture intact.
      pic_.rgba.assign(static_cast<std::size_t>(tw_) * th_ * 4, 0);
      next_.assign(pic_.rgba.size(), 0);
    }
    // Slot k shows source time first_ + k / fps, and the loop reads while the next slot's time is
    // not after the requested time. At 30 fps from 4 s, asking 5.3 s reads 40 frames and leaves
    // slot 39, time 5.3, in pic_. The 1e-6 keeps float error from skipping that exact slot; read_
    // == 0 forces one read.
    while (!ended_ && (read_ == 0 || first_ + static_cast<double>(read_) / fps_ <= source_time + 1e-6)) {
      auto ok = read_full(*child_.proc, next_.data(), next_.size());
      if (!ok) return Error{"读取解码帧出错: " + ok.error()};
      // At the end of the stream the reader keeps its last picture for every later time; a decoder
      // that exited with an error is reported unless the job was cancelled.
      if (!*ok) {
        ended_ = true;
        const auto status = child_.proc->wait();
        if (control->cancelled()) return Error{gif::kCancelledText};
        if (!status.success()) {
          return Error{"无法解码 " + media_.path + ": " + gif::exit_failure_text(status, child_.proc->stderr_tail())};
        }
        break;
      }
      pic_.rgba.swap(next_);
      ++read_;
    }
    if (read_ == 0) return nullptr;  // a source without a picture: nothing drawn
    return &pic_;
  }

 private:
  const Media& media_;
  int tw_, th_;
  double fps_;
  Crop crop_;
  Child child_;
  Picture pic_;
  std::vector<std::uint8_t> next_;
  double first_ = 0;
  // Frames read since the seek; pic_ holds slot read_ - 1.
  std::int64_t read_ = 0;
  bool ended_ = false;
};

// A hidden name in the target's own folder, kept apart per process by the process id, so the final
// rename stays within one folder.
fs::path temp_beside(const fs::path& target, const char* suffix) {
  return target.parent_path() /
         ("." + target.filename().string() + ".fennlow-export-" + std::to_string(platform::current_process_id()) + suffix);
}

std::string disk_full_text(const std::string& tail) {
  return "磁盘空间不足，导出已停止，未完成的文件已删除。\n" + tail;
}

// Matched on FFmpeg's stderr or the animation encoder's error text, so a full disk gets its own
// message instead of the raw exit text.
bool says_disk_full(const std::string& text) {
  return text.find("No space left on device") != std::string::npos;
}

// Deletes each listed path on scope exit, ignoring errors. After the successful rename the
// temporary path is gone, so its removal fails quietly, while a soft subtitle file, already muxed
// in, is removed.
struct RemoveOnExit {
  std::vector<fs::path> files;
  ~RemoveOnExit() {
    for (const auto& f : files) {
      std::error_code ec;
      fs::remove(f, ec);
    }
  }
};

}  // namespace

// Serialises the outcome for the page; the crossfaded set becomes a JSON array in the set's sorted
// order.
Json ExportOutcome::to_json() const {
  Json cf = Json::array();
  for (const auto& c : crossfaded) cf.push_back(c);
  return Json{{"path", path}, {"size", size}, {"frames", frames}, {"duration", duration}, {"crossfaded", cf}};
}

// Tries to open each distinct media path used by clips in the range, once even when many clips
// share it. Clips with no media entry are passed over; each failure becomes "<path>: <reason>".
std::vector<std::string> unreadable_sources(const Document& doc, double start, double end) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const Clip* c : clips_in_range(doc, start, end)) {
    const Media* m = doc.find_media(c->media);
    if (!m || !seen.insert(m->path).second) continue;
    auto f = platform::open_regular_file(m->path);
    if (!f) out.push_back(m->path + ": " + f.error());
  }
  return out;
}

Result<ExportOutcome> run_export(const Document& doc, const ExportOptions& o,
                                 const std::shared_ptr<gif::JobControl>& control,
                                 const std::function<void(const Progress&)>& report) {
  if (!ffmpeg_env::ensure_ffmpeg()) return Error{"找不到 FFmpeg，无法导出。"};
  // A set option rate wins over the project's. The range defaults to the whole timeline, from 0 to
  // the end of the last clip.
  const double fps = o.fps > 0 ? o.fps : doc.fps;
  const double start = o.range_start.value_or(0);
  const double end = o.range_end.value_or(doc.duration());
  if (!(end > start)) return Error{"导出范围为空：时间线上没有内容。"};
  // Rounds range length times rate, with one frame at least: 10.02 s at 30 fps is 300.6, so 301
  // frames.
  const auto frames = std::max<std::int64_t>(1, std::llround((end - start) * fps));

  // Sources: every file the range reads, named before anything starts.
  const auto missing = unreadable_sources(doc, start, end);
  std::set<std::string> skipped;
  if (!missing.empty()) {
    if (!o.allow_missing) {
      std::string text = "以下素材文件无法读取，请先重新链接：";
      for (const auto& m : missing) text += "\n" + m;
      return Error{text};
    }
    // With missing sources allowed, each path is recovered by cutting at the last ": ". Those
    // paths then draw nothing and are left out of the sound.
    for (const auto& m : missing) skipped.insert(m.substr(0, m.rfind(": ")));
  }

  // The output folder must take a file.
  const fs::path target = fs::path(o.output);
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  auto st = platform::file_status(platform::path_text(folder));
  // Fails when the status cannot be read, when nothing exists there, or when it is not a folder.
  if (!st || !*st || !(*st)->directory) {
    return Error{"输出文件夹不存在或无法访问: " + platform::path_text(folder)};
  }
  const bool animation = is_animation(o.container);
  // FFmpeg names an animation's muxer by the file's extension.
  const fs::path temp =
      temp_beside(target, animation ? (std::string(".part.") + extension_of(o.container)).c_str() : ".part");
  // Registered before the probe creates the file, so every later return, success included, clears
  // the temporary path.
  RemoveOnExit cleanup{{temp}};
  {
    // Creating and truncating the temporary file proves the folder takes writes before any FFmpeg
    // process starts.
    std::ofstream probe(temp, std::ios::binary | std::ios::trunc);
    if (!probe) return Error{"无法写入输出文件夹: " + platform::path_text(folder)};
  }

  EncodeJob job;
  job.canvas_width = doc.width;
  job.canvas_height = doc.height;
  job.out_width = o.width > 0 ? o.width : doc.width;
  job.out_height = o.height > 0 ? o.height : doc.height;
  // The YUV 4:2:0 output of MP4 and WebM needs even sizes, so an odd size is raised by one: 1281 ×
  // 721 becomes 1282 × 722. MKV keeps RGB, and animations are scaled by their own encoder.
  if (o.container != Container::Mkv && !animation) {
    job.out_width += job.out_width % 2;
    job.out_height += job.out_height % 2;
  }
  job.fps = fps;
  job.frames = frames;
  job.audio_on = o.audio;
  job.output = platform::path_text(temp);
  // Pieces whose source could not be read are left out, so the encoder never gets a path it cannot
  // open.
  if (o.audio) {
    for (const auto& p : audio_pieces(doc, start, end))
      if (!skipped.count(p.media->path)) job.audio.push_back(p);
  }
  const auto cues = subtitle_cues(doc, start, end);
  if (o.subtitles == SubtitleMode::Soft && !cues.empty()) {
    // The SRT is written beside the target for the encoder to mux in, and joins the cleanup list
    // because the finished file carries it.
    const fs::path srt = temp_beside(target, ".srt");
    cleanup.files.push_back(srt);
    const std::string text = srt_text(cues);
    if (auto w = platform::replace_file(platform::path_text(srt), text.data(), text.size()); !w) {
      return Error{"无法写入字幕文件: " + w.error()};
    }
    job.soft_subtitles = platform::path_text(srt);
  }

  // Text the page drew, one picture per clip: burned subtitles and titles.
  std::map<std::string, std::pair<Picture, Rect>> text_pictures;
  // Each page-drawn text image is read once at its own size and kept for the whole export under
  // its clip's uuid, with the rectangle it was drawn at. A later entry for the same clip replaces
  // an earlier one.
  for (const auto& si : o.subtitle_images) {
    auto pic = read_picture(image_reader_args(si.path, si.width, si.height), si.width, si.height, control, si.path);
    if (!pic) return Error{pic.error()};
    text_pictures[si.clip] = {std::move(*pic), Rect{double(si.x), double(si.y), double(si.width), double(si.height)}};
  }

  // Frames go to the video encoder, or to the animation encoder the GIF
  // maker uses (its palette, dithering and loop), scaled there from the canvas.
  Result<Child> encoder = Child{};
  std::unique_ptr<gif::FrameEncoder> animator;
  if (animation) {
    gif::GifOptions g;
    g.width = static_cast<std::uint32_t>(job.out_width);
    g.height = static_cast<std::uint32_t>(job.out_height);
    // Options from parse_options give an animation a whole rate of 1 to 50, so for them this cast
    // drops nothing.
    g.fps = static_cast<std::uint32_t>(fps);
    g.quality = static_cast<std::uint32_t>(animation_quality(o.quality));
    g.format = extension_of(o.container);
    g.source_width = static_cast<std::uint32_t>(doc.width);
    g.source_height = static_cast<std::uint32_t>(doc.height);
    g.plays = static_cast<std::uint32_t>(o.plays);
    auto started = gif::FrameEncoder::start(g, temp, control);
    if (!started) return started.failure();
    animator = std::move(*started);
  } else {
    encoder = start_child(encoder_args(o, job), true, false, control);
    if (!encoder) return Error{encoder.error()};
  }
  kLog.info("开始导出 " + o.output + " (" + std::to_string(frames) + " 帧, " + number_text(fps) + " fps)");

  // Pictures: images read once, videos through a reader per clip on screen.
  std::map<std::string, Picture> images;
  std::map<std::string, std::unique_ptr<ClipReader>> readers;
  // One canvas-sized frame is reused for every output frame and cleared to black before each.
  Frame frame(doc.width, doc.height);
  const auto t0 = std::chrono::steady_clock::now();

  // Resolves one side of a draw item to a picture and fills in where to draw it; a null picture
  // means nothing is drawn there. Errors come only from starting or reading FFmpeg children.
  auto picture = [&](const PictureRef& ref, Placement& place) -> Result<const Picture*> {
    // A title: its text as the page drew it, where it drew it.
    if (ref.clip && ref.clip->media.empty()) {
      auto it = text_pictures.find(ref.clip->uuid);
      if (it == text_pictures.end()) return nullptr;
      place = place_rect(it->second.second);
      return &it->second.first;
    }
    // Absent, unreadable and sound-only sources draw nothing.
    if (!ref.media || skipped.count(ref.media->path) || ref.media->type == MediaType::Audio) return nullptr;
    const Media& m = *ref.media;
    // A size of 0 means unknown, and then the canvas size is used to place the picture.
    const int sw = m.width > 0 ? m.width : doc.width;
    const int sh = m.height > 0 ? m.height : doc.height;
    place = place_picture(sw, sh, doc.width, doc.height, ref.clip->picture);
    const int tw = place.tex_w;
    const int th = place.tex_h;
    Crop crop;
    if (place.cropped(sw, sh)) crop = {place.src_x, place.src_y, place.src_w, place.src_h};
    // Still images are read once per path, texture size and crop and kept for the whole export.
    // The key holds all three, so one file shown at two sizes or crops gets two pictures.
    if (m.type == MediaType::Image) {
      const std::string key = m.path + "|" + std::to_string(tw) + "x" + std::to_string(th) + "|" +
                              std::to_string(crop.x) + "," + std::to_string(crop.y) + "," + std::to_string(crop.w) +
                              "," + std::to_string(crop.h);
      auto it = images.find(key);
      if (it == images.end()) {
        auto pic = read_picture(image_reader_args(m.path, tw, th, crop), tw, th, control, m.path);
        if (!pic) return Error{pic.error()};
        it = images.emplace(key, std::move(*pic)).first;
      }
      return &it->second;
    }
    // One reader per video clip uuid; it keeps the size, crop and rate of the call that created
    // it.
    auto& reader = readers[ref.clip->uuid];
    // A slowed clip shows source times between the export's frames: its
    // reader takes as many more slots a second, so every time has its slot.
    const double rate = fps * std::max(1.0, std::ceil(1.0 / ref.clip->speed - 1e-9));
    if (!reader) reader = std::make_unique<ClipReader>(m, tw, th, rate, crop);
    return reader->at(ref.source_time, control);
  };

  // Frame n shows timeline time start + n / fps. Cancellation is checked once per frame, so a
  // cancel stops within one frame.
  for (std::int64_t n = 0; n < frames; ++n) {
    if (control->cancelled()) return Error{gif::kCancelledText};
    const double t = start + static_cast<double>(n) / fps;
    frame.clear_black();
    std::set<std::string> used;
    // Items are drawn in the order draw_list_at gives, each over the ones before.
    for (const DrawItem& item : draw_list_at(doc, t)) {
      if (item.kind == DrawItem::Kind::Subtitle) {
        auto it = text_pictures.find(item.subtitle->uuid);
        // Burned subtitles draw the page's picture of the cue; any other mode, or a cue without a
        // picture, draws nothing here.
        if (o.subtitles == SubtitleMode::Burn && it != text_pictures.end()) frame.draw(it->second.first, it->second.second);
        continue;
      }
      Placement ra, rb;
      auto a = picture(item.a, ra);
      if (!a) return Error{a.error()};
      // Clips drawn this frame are recorded so their readers survive the sweep below.
      if (item.a.clip) used.insert(item.a.clip->uuid);
      if (item.kind == DrawItem::Kind::Picture) {
        if (*a) frame.draw(**a, ra);
        continue;
      }
      auto b = picture(item.b, rb);
      if (!b) return Error{b.error()};
      used.insert(item.b.clip->uuid);
      // A fully transparent 1 × 1 picture placed off the canvas lets a transition run when only
      // one side has something to show; with both sides empty nothing is drawn.
      static const Picture kNothing{1, 1, {0, 0, 0, 0}, false};
      if (!*a && !*b) continue;
      const Placement nowhere = place_rect(Rect{-2, -2, 1, 1});
      frame.draw_transition(*a ? **a : kNothing, *a ? ra : nowhere, *b ? **b : kNothing, *b ? rb : nowhere,
                            item.transition, item.progress);
    }
    // Clips no longer on screen end their readers (a clip is on screen in
    // one stretch).
    for (auto it = readers.begin(); it != readers.end();) it = used.count(it->first) ? std::next(it) : readers.erase(it);

    // The canvas bytes go to the animation encoder or to the encoder's stdin. After a failed pipe
    // write FFmpeg is waited on first, so its stderr tail is complete before it is checked for a
    // full disk.
    if (animator) {
      if (auto w = animator->write_frame(frame.data(), frame.size()); !w) {
        if (control->cancelled()) return Error{gif::kCancelledText};
        if (says_disk_full(w.error())) return Error{disk_full_text(w.error())};
        return w.failure();
      }
    } else if (auto written = encoder->proc->write(frame.data(), frame.size()); !written) {
      if (control->cancelled()) return Error{gif::kCancelledText};
      const auto status = encoder->proc->wait();
      const std::string tail = encoder->proc->stderr_tail();
      if (says_disk_full(tail)) return Error{disk_full_text(tail)};
      return Error{gif::exit_failure_text(status, tail)};
    }
    // The rate is frames done over wall time since the loop began: 300 frames in 10 s is 30 fps,
    // leaving (frames − n − 1) / 30 seconds. With no time elapsed the rate is 0 and the ETA -1.
    if (report) {
      Progress p;
      p.frames_done = n + 1;
      p.frames_total = frames;
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      p.fps = secs > 0 ? static_cast<double>(n + 1) / secs : 0;
      p.eta_seconds = p.fps > 0 ? static_cast<double>(frames - n - 1) / p.fps : -1;
      report(p);
    }
  }
  // Decoders are killed before waiting on the encoder, so no reader outlives the frames.
  readers.clear();
  if (animator) {
    auto done = animator->finish();
    if (control->cancelled()) return Error{gif::kCancelledText};
    if (!done) return says_disk_full(done.error()) ? Error{disk_full_text(done.error())} : done.failure();
  } else {
    // Closing stdin tells FFmpeg the last frame has arrived; it then writes the trailer and exits.
    encoder->proc->close_stdin();
    const auto status = encoder->proc->wait();
    if (control->cancelled()) return Error{gif::kCancelledText};
    const std::string tail = encoder->proc->stderr_tail();
    // FFmpeg can end with 0 after a write failed (the muxer's trailer), so
    // what it said counts too.
    if (says_disk_full(tail)) return Error{disk_full_text(tail)};
    if (!status.success()) return Error{gif::exit_failure_text(status, tail)};
  }

  std::error_code ec;
  // Moves the finished temporary file over the target; if that fails, the cleanup removes the
  // temporary file.
  fs::rename(temp, target, ec);
  if (ec) return Error{"无法保存导出文件 " + o.output + ": " + ec.message()};
  ExportOutcome out;
  out.path = o.output;
  out.size = fs::file_size(target, ec);
  out.frames = frames;
  // Duration follows the rounded frame count, so 301 frames at 30 fps report 10.033 s.
  out.duration = static_cast<double>(frames) / fps;
  out.crossfaded = crossfaded_transitions(doc, start, end);
  // A sidecar SRT takes the target's name with its extension replaced. It is written only once the
  // video is in place, so its failure message says the video exists.
  if (o.subtitles == SubtitleMode::Sidecar) {
    fs::path srt = target;
    srt.replace_extension(".srt");
    const std::string text = srt_text(cues);
    if (auto w = platform::replace_file(platform::path_text(srt), text.data(), text.size()); !w) {
      return Error{"视频已导出，但字幕文件无法写入: " + w.error()};
    }
  }
  kLog.info("导出完成 " + out.path + "，大小：" + std::to_string(out.size));
  return out;
}

}  // namespace fennlow::exporter
