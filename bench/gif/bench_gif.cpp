// Animation export against the plain FFmpeg command line, in the same run.
//
// Session: N frames of 1280x720 RGBA (quality 100) sent to a running
// `fennlow --serve` over the real transport in the binary call form
// (init_gif_session, add_frame_to_session per frame, finish_gif_session),
// beside the same two-pass method on the FFmpeg command line, fed the same
// frames from a raw file: pass 1 builds the palette and spools the frames,
// pass 2 applies the palette (target: host <= 1.05x). The one-run graph
// (split/palettegen/paletteuse) is printed as a reference and for the
// byte-identical check. Printed for N = 60 and 300, rounds in turn: wall
// time from the first frame to the finish answer, FFmpeg's CPU seconds,
// FFmpeg's peak memory, the host's memory growth in frames.
//
// Fast mode: generate_gif_ffmpeg over 5 s of a 720p H.264 clip to 512 wide
// at 10 fps (GIF and WebP) beside the same FFmpeg command lines, run in turn
// on one host, every run printed (target: each within 1.1x + 0.1 s).
//
//   bench_gif [path to fennlow] [scratch folder]
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/envelope.hpp"
#include "media_backends/gif/ffmpeg_args.hpp"
#include "serve_host.hpp"
#include "test_client.hpp"
#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using fennlow::gif::Args;
// One RGBA frame is 1280 × 720 × 4 = 3,686,400 bytes. This constant sizes the reads, the truncated
// 60-frame file and the host-growth figure.
constexpr std::uint32_t kW = 1280, kH = 720, kFps = 10;
constexpr std::size_t kFrame = std::size_t(kW) * kH * 4;

double secs_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using fennlow::bench::load_average;
using fennlow::bench::start_host;
using fennlow::bench::status_kb;
using fennlow::bench::stop_host;
using Host = fennlow::bench::ServeHost;

double children_cpu(pid_t pid) { return fennlow::bench::cpu_seconds(pid, true); }

// Child pids of every thread of `pid`.
std::set<pid_t> children_of(pid_t pid) {
  // /proc/<pid>/task/<tid>/children lists only the children started by that one thread, so every
  // thread is read. The error_code overload means a process that has already exited yields an
  // empty set instead of throwing.
  std::set<pid_t> out;
  std::error_code ec;
  for (auto& t : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(t.path() / "children");
    pid_t c;
    while (in >> c) out.insert(c);
  }
  return out;
}

// Samples the peak memory of the host's FFmpeg children while alive.
class ChildPeak {
 public:
  // The thread starts inside the initializer list, which is safe only because host_, stop_ and
  // peak_kb_ are declared, and so initialized, before thread_. thread_ must stay the last member.
  explicit ChildPeak(pid_t host) : host_(host), thread_([this] { loop(); }) {}
  ~ChildPeak() { stop(); }
  // Joins at most once. Later calls and the destructor just return the peak. peak_kb_ is read
  // after the join, so the sampling thread no longer writes it.
  long stop() {
    if (thread_.joinable()) {
      stop_ = true;
      thread_.join();
    }
    return peak_kb_;
  }

 private:
  void loop() {
    while (!stop_) {
      // VmHWM is each child's own high-water mark, so a 10 ms poll still catches peaks reached
      // between samples, provided the child is alive at some sample. A child that starts and exits
      // between two samples is not seen.
      for (pid_t c : children_of(host_)) peak_kb_ = std::max(peak_kb_, status_kb(c, "VmHWM:"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  pid_t host_;
  std::atomic<bool> stop_{false};
  long peak_kb_ = 0;
  std::thread thread_;
};

struct Run {
  double wall = 0, cpu = 0;
  long peak_kb = 0;
};

// Runs a program to the end; wall, CPU and peak memory from wait4.
Run run_cli(std::vector<std::string> argv) {
  Run r;
  auto t0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  r.wall = secs_since(t0);
  r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.peak_kb = ru.ru_maxrss;
  // A failed command is only reported; its times are still returned and counted.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::cerr << "command line failed: " << argv[0] << "\n";
  return r;
}

// "ffmpeg" goes at index 0, so execvp looks it up on PATH.
Run run_ffmpeg(Args args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-v", "error"});
  return run_cli(args);
}

struct Session {
  Run host;
  double host_growth_frames = 0;
  std::string path;
};

// A fresh host is started for every session and stopped at the end, so memory growth is measured
// from that session's own start. Any failed request ends the whole program.
Session run_session(const std::string& exe, const std::string& home, const std::string& frames_file, int n) {
  Host h = start_host(exe, home);
  if (!h.port) {
    std::cerr << "cannot start " << exe << "\n";
    std::exit(1);
  }
  namespace t = fennlow::ipc::testing;
  t::Client client(h.port);
  // Init and finish send JSON. Frames go in the binary envelope, whose argument JSON refers to
  // blob 0, the single frame passed to encode_envelope.
  const t::Headers json = {{"Authorization", "Bearer " + h.token}, {"Content-Type", "application/json"}};
  const t::Headers bin = {{"Authorization", "Bearer " + h.token},
                          {"Content-Type", fennlow::ipc::kEnvelopeContentType}};
  const std::string id = "bench_" + std::to_string(n);
  nlohmann::json init = {{"id", id},
                         {"options", {{"width", kW}, {"height", kH}, {"fps", kFps}, {"quality", 100},
                                      {"transparent", false}}}};
  auto r = client.request("POST", "/ipc/init_gif_session", init.dump(), json);
  if (r.status != 200) {
    std::cerr << "init failed: " << r.body << "\n";
    std::exit(1);
  }
  std::ifstream in(frames_file, std::ios::binary);
  std::vector<std::uint8_t> frame(kFrame);
  const std::string args = R"({"id":")" + id + R"(","rgbaPixels":{"$blob":0}})";
  Session s;
  // The baseline is the host's high-water mark before any frame. Growth is then expressed in
  // frames: for example, 36 MiB of growth is 37,748,736 / 3,686,400 ≈ 10.2 frames.
  const long hwm0 = status_kb(h.pid, "VmHWM:");
  const double cpu0 = children_cpu(h.pid);
  ChildPeak peak(h.pid);
  Clock::time_point t0;
  for (int i = 0; i < n; ++i) {
    in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(kFrame));
    const std::string body = fennlow::ipc::encode_envelope(args, {&frame});
    // The clock starts just before the first frame is sent, after that frame has been read and
    // encoded. Host start-up and init are left out, but reading and encoding later frames count.
    if (i == 0) t0 = Clock::now();
    r = client.request("POST", "/ipc/add_frame_to_session", body, bin);
    if (r.status != 200) {
      std::cerr << "add failed: " << r.body << "\n";
      std::exit(1);
    }
  }
  r = client.request("POST", "/ipc/finish_gif_session", R"({"id":")" + id + "\"}", json);
  s.host.wall = secs_since(t0);
  // The sampler is stopped before CPU is read, so the peak covers the whole session up to the
  // finish answer.
  s.host.peak_kb = peak.stop();
  s.host.cpu = children_cpu(h.pid) - cpu0;
  s.host_growth_frames = double(status_kb(h.pid, "VmHWM:") - hwm0) * 1024 / double(kFrame);
  auto answer = nlohmann::json::parse(r.body);
  if (answer["success"] != 1) {
    std::cerr << "finish failed: " << r.body << "\n";
    std::exit(1);
  }
  s.path = answer["path"];
  stop_host(h);
  return s;
}

// The native_exists request goes out before the clock starts and its answer is ignored, so
// whatever that first request costs stays out of the timed call.
double generate(const Host& h, const std::string& clip, const char* format, std::string& path) {
  namespace t = fennlow::ipc::testing;
  t::Client client(h.port);
  const t::Headers json = {{"Authorization", "Bearer " + h.token}, {"Content-Type", "application/json"}};
  client.request("POST", "/ipc/native_exists", R"({"path":"/"})", json);
  nlohmann::json args = {{"inputPath", clip},
                         {"startTime", 0},
                         {"duration", 5},
                         {"options", {{"width", 512}, {"height", 288}, {"fps", 10}, {"quality", 30},
                                      {"transparent", false}, {"format", format}}}};
  auto t0 = Clock::now();
  auto r = client.request("POST", "/ipc/generate_gif_ffmpeg", args.dump(), json);
  const double wall = secs_since(t0);
  auto answer = nlohmann::json::parse(r.body);
  if (answer["success"] != 1) std::cerr << "generate failed: " << r.body << "\n";
  // The path is empty when the answer carries none.
  path = answer.value("path", "");
  return wall;
}

// Compares the two files byte by byte.
bool same_file(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), {}, std::istreambuf_iterator<char>(y));
}

}  // namespace

int main(int argc, char** argv) {
  // Without an argument, the program path comes from FENNLOW_EXE, fixed when this program is
  // built.
  const std::string exe = argc > 1 ? argv[1] : FENNLOW_EXE;
  const fs::path dir = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "fennlow-bench-gif";
  fs::create_directories(dir);
  const std::string home = (dir / "home").string();
  fs::create_directories(home);

  // 300 frames of a moving test picture, and a 720p H.264 clip.
  const fs::path frames300 = dir / "frames300.rgba", frames60 = dir / "frames60.rgba";
  const fs::path clip = dir / "clip720.mp4";
  if (!fs::exists(frames300)) {
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=10", "-frames:v", "300", "-pix_fmt", "rgba", "-f",
                "rawvideo", "-y", frames300.string()});
  }
  // The 60-frame input is the 300-frame file truncated to 60 × kFrame bytes, so it holds exactly
  // its first 60 frames.
  if (!fs::exists(frames60)) fs::copy_file(frames300, frames60), fs::resize_file(frames60, 60 * kFrame);
  if (!fs::exists(clip)) {
    run_ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "10", "-c:v", "libx264", "-pix_fmt",
                "yuv420p", "-y", clip.string()});
  }

  std::printf("load average %.1f\n\n", load_average());
  constexpr int kRounds = 3;
  std::printf("session, 1280x720 RGBA, quality 100 | wall s (first frame -> answer) | FFmpeg CPU s | FFmpeg peak MiB"
              " | host growth (frames) | identical to the one-run graph\n");
  fennlow::gif::GifOptions o;
  o.width = kW;
  o.height = kH;
  o.fps = kFps;
  o.quality = 100;
  long host_peak[2] = {0, 0};
  int row = 0;
  for (int n : {60, 300}) {
    const fs::path raw = n == 60 ? frames60 : frames300;
    // Element 9 of the built arguments is overwritten with the raw frame file. The cli.gif written
    // here, once per frame count, is the reference for the identical-output column.
    Args one = fennlow::gif::gif_one_pass_args(o, (dir / "cli.gif").string());
    one[9] = raw.string();
    const Run graph = run_ffmpeg(one);
    std::printf("  %3d frames  one-run graph (reference)  | %8.2f | %8.2f | %7.0f |\n", n, graph.wall, graph.cpu,
                graph.peak_kb / 1024.0);
    std::vector<double> ratios;
    // Even rounds run the command line first and odd rounds the host first, so neither side always
    // runs second.
    for (int round = 0; round < kRounds; ++round) {
      // The host's two passes on the command line: palette + spool, then the GIF.
      auto two_pass = [&] {
        const std::string pal = (dir / "two.palette.png").string(), spool = (dir / "two.spool.rgba").string();
        Args p1 = fennlow::gif::gif_spool_pass1_args(o, pal, spool);
        p1[9] = raw.string();
        Run a = run_ffmpeg(p1);
        Run b = run_ffmpeg(fennlow::gif::gif_spool_pass2_args(o, spool, pal, (dir / "two.gif").string()));
        fs::remove(spool);
        // The two passes run one after the other, so wall and CPU add up, while peak memory is the
        // larger of the two.
        return Run{a.wall + b.wall, a.cpu + b.cpu, std::max(a.peak_kb, b.peak_kb)};
      };
      Run base;
      Session s;
      if (round % 2 == 0) {
        base = two_pass();
        s = run_session(exe, home, raw.string(), n);
      } else {
        s = run_session(exe, home, raw.string(), n);
        base = two_pass();
      }
      // Keeps the highest FFmpeg-child peak over the rounds for each frame count; the 60 → 300
      // growth line compares the two.
      host_peak[row] = std::max(host_peak[row], s.host.peak_kb);
      ratios.push_back(s.host.wall / base.wall);
      std::printf("  %3d frames  two passes, command line | %8.2f | %8.2f | %7.0f |\n", n, base.wall, base.cpu,
                  base.peak_kb / 1024.0);
      std::printf("  %3d frames  host session             | %8.2f | %8.2f | %7.0f | %6.1f | %s\n", n, s.host.wall,
                  s.host.cpu, s.host.peak_kb / 1024.0, s.host_growth_frames,
                  same_file(s.path, (dir / "cli.gif").string()) ? "yes" : "NO");
      std::printf("  %3d frames  ratio host/two passes    | %8.2fx | %8.2fx |  (load %.1f)\n", n,
                  s.host.wall / base.wall, s.host.cpu / base.cpu, load_average());
      fs::remove(s.path);
    }
    // With three rounds, ratios[size / 2] is the middle value, i.e. the median.
    std::sort(ratios.begin(), ratios.end());
    std::printf("  %3d frames  ratio min %.2fx, median %.2fx (target <= 1.05x)\n", n, ratios.front(),
                ratios[ratios.size() / 2]);
    ++row;
  }
  // Growth is 100 × (peak300 − peak60) / peak60. For example, peaks of 120 and 100 MiB print +20.0
  // %.
  std::printf("  FFmpeg peak growth 60 -> 300 frames: %+.1f %%\n\n",
              100.0 * double(host_peak[1] - host_peak[0]) / double(host_peak[0]));

  std::printf("fast mode, 5 s of 720p H.264 -> 512 wide, 10 fps | wall s, runs in turn on one host\n");
  fennlow::gif::GifOptions f;
  f.width = 512;
  f.height = 288;
  f.fps = 10;
  f.quality = 30;
  const fennlow::gif::Range range{clip.string(), "0", "5"};
  const std::string pal = (dir / "palette.png").string();
  // Unlike the sessions, all fast-mode runs share one host, started here and stopped after both
  // formats.
  Host h = start_host(exe, home);
  int misses = 0, runs = 0;
  constexpr int kFastRounds = 5;
  for (const char* format : {"gif", "webp"}) {
    const bool gif = std::string(format) == "gif";
    for (int round = 0; round < kFastRounds; ++round) {
      // For GIF the command-line time is the palette run plus the GIF run. For WebP it is a single
      // run.
      auto bare = [&] {
        if (gif) {
          return run_ffmpeg(fennlow::gif::fast_palette_args(range, f, pal)).wall +
                 run_ffmpeg(fennlow::gif::fast_gif_args(range, f, pal, (dir / "bare.gif").string())).wall;
        }
        return run_ffmpeg(fennlow::gif::fast_webp_args(range, f, (dir / "bare.webp").string())).wall;
      };
      std::string path;
      double b = 0, ours = 0;
      if (round % 2 == 0) {
        b = bare();
        ours = generate(h, clip.string(), format, path);
      } else {
        ours = generate(h, clip.string(), format, path);
        b = bare();
      }
      // Only GIF output is checked byte for byte against the command line's; WebP always counts as
      // identical.
      const bool same = !gif || same_file(path, (dir / "bare.gif").string());
      fs::remove(path);
      // The limit allows 10 % plus 0.1 s. For example, a 2.0 s command line allows the host up to
      // 2.3 s.
      const bool within = ours <= b * 1.1 + 0.1;
      misses += !within;
      ++runs;
      std::printf("  %-4s round %d: command line %.2f  host %.2f  ratio %.2fx  (limit %.2f: %s)%s  load %.1f\n",
                  gif ? "GIF" : "WebP", round + 1, b, ours, ours / b, b * 1.1 + 0.1, within ? "within" : "MISSED",
                  gif ? (same ? "  identical" : "  NOT identical") : "", load_average());
    }
  }
  stop_host(h);
  std::printf("  fast mode within 1.1x + 0.1 s in %d of %d runs\n", runs - misses, runs);
  std::printf("\nload average %.1f\n", load_average());
  return 0;
}
