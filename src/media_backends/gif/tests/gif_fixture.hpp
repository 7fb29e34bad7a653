// Helpers shared by the animation export tests: scratch folders, the real
// ffmpeg CLI, decoding results back to RGBA, and a host with the real command
// table, dispatcher and a GifSessions record writing into a scratch folder.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/demux.h>

#include "core/onnx_runtime/ort_runtime.hpp"
#include "platform/process.hpp"
#include "media_backends/gif/sessions.hpp"
#include "media_backends/rmbg/rmbg_state.hpp"
#include "tests/support/command_harness.hpp"
#include "lib/commands/command.hpp"

namespace fennlow::gif::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> n{0};
    path_ = fs::temp_directory_path() / ("fennlow-gif-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Replaces PATH while alive.
class PathGuard {
 public:
  explicit PathGuard(const std::string& value) {
    if (const char* p = std::getenv("PATH")) saved_ = p;
    ::setenv("PATH", value.c_str(), 1);
  }
  ~PathGuard() {
    if (saved_) ::setenv("PATH", saved_->c_str(), 1);
    else ::unsetenv("PATH");
  }

 private:
  std::optional<std::string> saved_;
};

inline Bytes read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Runs the ffmpeg CLI ("-v error" first); its standard error on failure,
// empty on success.
inline std::string ffmpeg_cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto out = platform::run_capture(argv);
  if (!out) return "cannot start ffmpeg: " + out.error();
  return out->status.success() ? "" : "ffmpeg failed: " + out->err;
}

// Every frame of an animation as RGBA, in display order: GIF through the
// ffmpeg CLI, WebP through libwebp's animation decoder (this FFmpeg cannot
// decode animated WebP).
struct Decoded {
  std::size_t frames = 0;
  Bytes rgba;
};
inline Decoded decode_rgba(const fs::path& file, std::uint32_t w, std::uint32_t h) {
  Decoded d;
  const Bytes data = read_bytes(file);
  if (data.size() >= 12 && std::memcmp(data.data() + 8, "WEBP", 4) == 0) {
    WebPData webp{data.data(), data.size()};
    WebPAnimDecoderOptions opts;
    WebPAnimDecoderOptionsInit(&opts);
    opts.color_mode = MODE_RGBA;
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&webp, &opts);
    if (!dec) return d;
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(dec, &info);
    if (info.canvas_width == w && info.canvas_height == h) {
      while (WebPAnimDecoderHasMoreFrames(dec)) {
        std::uint8_t* buf = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(dec, &buf, &timestamp)) break;
        d.rgba.insert(d.rgba.end(), buf, buf + std::size_t(w) * h * 4);
        ++d.frames;
      }
    }
    WebPAnimDecoderDelete(dec);
    return d;
  }
  std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-fps_mode",
                                   "passthrough", "-f", "rawvideo", "-pix_fmt", "rgba", "-"};
  auto out = platform::run_capture(argv);
  if (!out || !out->status.success()) return d;
  d.rgba.assign(out->out.begin(), out->out.end());
  d.frames = d.rgba.size() / (std::size_t(w) * h * 4);
  return d;
}

// Frame i of a test pattern: the left half fully transparent, the right half
// opaque in a colour that changes per frame, a moving opaque bar at the top.
inline Bytes pattern_frame(std::uint32_t w, std::uint32_t h, int i) {
  Bytes f(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &f[(std::size_t(y) * w + x) * 4];
      if (x < w / 2) {
        p[0] = p[1] = p[2] = 0;
        p[3] = 0;
      } else {
        p[0] = std::uint8_t(40 * i + x);
        p[1] = std::uint8_t(y * 2);
        p[2] = std::uint8_t(200 - 10 * i);
        p[3] = 255;
      }
    }
  }
  return f;
}

// Events the host sent to the pages, with their arrival time.
struct EventLog {
  struct Entry {
    std::string event;
    Json payload;
    std::chrono::steady_clock::time_point at;
  };
  std::mutex mu;
  std::vector<Entry> entries;
  EmitFn sink() {
    return [this](const std::string& e, const Json& p) {
      std::lock_guard lock(mu);
      entries.push_back({e, p, std::chrono::steady_clock::now()});
    };
  }
  std::vector<Entry> snapshot() {
    std::lock_guard lock(mu);
    return entries;
  }
};

// The runtime staged by the build, shared by every test that runs a model.
inline onnx::OrtRuntime& staged_runtime() {
  static onnx::OrtRuntime rt([] { return Result<fs::path>(fs::path(FENNLOW_STAGE_DIR)); });
  return rt;
}

// The real command table and dispatcher with a GifSessions record writing
// into `images`, an event log, and (optionally) RmbgState with a tiny model.
class GifHost {
 public:
  explicit GifHost(std::chrono::milliseconds idle = std::chrono::seconds(120),
                   const std::function<void(GifSessionsConfig&)>& tune = {}) {
    fs::create_directories(images());
    GifSessionsConfig config;
    config.idle_timeout = idle;
    if (tune) tune(config);
    const std::string dir = images().string();
    config.images_dir = [dir]() -> Result<std::string> { return dir; };
    config.emit = events.sink();
    sessions = std::make_shared<GifSessions>(std::move(config));
    harness.shared().put(sessions);
  }
  ~GifHost() { harness.shared().put(std::shared_ptr<GifSessions>()); }

  // Registers RmbgState whose model is the generated test model `model`.
  void with_model(const char* model = "sigmoid") {
    fs::create_directories(dir.path() / "resources/models");
    fs::copy_file(fs::path(FENNLOW_TEST_MODEL_DIR) / (std::string(model) + ".onnx"),
                  dir.path() / "resources/models/BEN2_dynamic_NF4.onnx");
    auto holder = std::make_shared<rmbg::RmbgHolder>(rmbg::kHolderName);
    const fs::path base = dir.path();
    harness.shared().put(std::make_shared<rmbg::RmbgState>(
        holder, staged_runtime(), [base] { return Result<fs::path>(base); },
        [base] { return Result<fs::path>(base / "temp/rmbg"); }));
  }

  fs::path images() const { return dir.path() / "images"; }
  // Files in the images folder.
  std::set<std::string> files() const {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(images())) out.insert(e.path().filename().string());
    return out;
  }

  CommandResult call(const std::string& name, Json args) { return harness.call(name, std::move(args)); }
  // A frame travels as a binary attachment, as the bridge sends typed arrays.
  CommandResult add_frame(const std::string& id, Bytes frame) {
    CallInput in;
    in.args = {{"id", id}, {"rgbaPixels", {{"$blob", 0}}}};
    in.attachments.blobs.push_back(std::move(frame));
    return *harness.try_call("add_frame_to_session", std::move(in));
  }

  TempDir dir;
  EventLog events;
  test_support::CommandHarness harness;
  std::shared_ptr<GifSessions> sessions;
};

// Whether `log` ends with `line` (background removal logs its stages before).
inline bool ends_with(const std::string& log, const std::string& line) {
  return log.size() >= line.size() && log.compare(log.size() - line.size(), line.size(), line) == 0;
}

inline Json options(std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::uint32_t q, bool transparent,
                    const char* format = nullptr) {
  Json o = {{"width", w}, {"height", h}, {"fps", fps}, {"quality", q}, {"transparent", transparent}};
  if (format) o["format"] = format;
  return o;
}

}  // namespace fennlow::gif::testing
