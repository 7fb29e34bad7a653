// Figures for the FFmpeg environment, each beside a baseline:
//
//   probe      the first probe (starts `ffmpeg -version`) against later,
//              cached probes; callers probe before every FFmpeg use.
//   scan       the installed-software search over a synthetic machine
//              (many launchers, a deep install tree), and a candidate folder
//              without FFmpeg searched four levels deep against the same
//              search unbounded, which is what the depth limit saves.
//
// Usage: bench_ffmpeg_env [launchers=2000] [fanout=6]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/ffmpeg_env/ffmpeg_env.hpp"
#include "core/ffmpeg_env/scan.hpp"
#include "platform/installed_software.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace fennlow::ffmpeg_env;

namespace {

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void write(const fs::path& p, const std::string& text, bool exec = false) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
  if (exec) ::chmod(p.c_str(), 0755);
}

// A tree `levels` deep with `fanout` folders per level and a few files in
// each; returns the number of folders made.
std::size_t make_tree(const fs::path& dir, int levels, int fanout) {
  std::size_t n = 1;
  fs::create_directories(dir);
  for (int f = 0; f < 3; ++f) write(dir / ("lib" + std::to_string(f) + ".so"), "x");
  if (levels == 0) return n;
  for (int i = 0; i < fanout; ++i) n += make_tree(dir / ("d" + std::to_string(i)), levels - 1, fanout);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const int launchers = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int fanout = argc > 2 ? std::atoi(argv[2]) : 6;

  // probe
  auto t0 = Clock::now();
  const bool ok = probe_ffmpeg();
  const double first = ms_since(t0);
  constexpr int kCached = 100000;
  t0 = Clock::now();
  for (int i = 0; i < kCached; ++i) probe_ffmpeg();
  const double cached = ms_since(t0) / kCached;
  std::printf("probe: available=%d first=%.2f ms cached=%.6f ms ratio first/cached=%.0f\n", ok, first,
              cached, cached > 0 ? first / cached : 0.0);

  // scan
  fs::path root = fs::temp_directory_path() / ("ffmpeg_env_bench_" + std::to_string(::getpid()));
  fs::path apps = root / "applications";
  for (int i = 0; i < launchers; ++i) {
    write(apps / ("app" + std::to_string(i) + ".desktop"),
          "[Desktop Entry]\nType=Application\nName=x\nExec=/usr/bin/app" + std::to_string(i) +
              " %U\nPath=/opt/app" + std::to_string(i) + "\n");
  }
  // Shotcut, last in priority, installed with a deep tree; its FFmpeg sits
  // at the bottom level the search reaches.
  fs::path shotcut = root / "Shotcut";
  std::size_t folders = make_tree(shotcut, 5, fanout);
  write(shotcut / "d0/d0/d0/ffmpeg", "#!/bin/sh\nexit 0\n", true);
  write(apps / "org.shotcut.Shotcut.desktop",
        "[Desktop Entry]\nType=Application\nName=Shotcut\nPath=" + shotcut.string() + "\n");

  ScanSources sources;
  sources.launcher_folders = [&] { return std::vector<fs::path>{apps}; };
  sources.inventory = [&] {
    std::vector<std::string> lines;
    for (const auto& l : fennlow::platform::installed_software_lines({apps})) {
      if (auto c = clean_inventory_line(l)) lines.push_back(*c);
    }
    return lines;
  };
  sources.launcher_target = [](const fs::path& p) { return fennlow::platform::launcher_target(p); };
  sources.well_known_folders = [](std::string_view) { return std::vector<fs::path>{}; };
  sources.launcher_suffix = ".desktop";

  // The search logs each product; keep the figures readable.
  std::fflush(stdout);
  FILE* saved = std::fopen("/dev/null", "w");
  int out_fd = ::dup(1);
  ::dup2(::fileno(saved), 1);
  t0 = Clock::now();
  auto found = find_installed_ffmpeg(sources);
  const double scan_ms = ms_since(t0);
  std::fflush(stdout);
  ::dup2(out_fd, 1);
  ::close(out_fd);
  std::fclose(saved);

  std::printf("scan: launchers=%d install folders=%zu found=%d scan=%.2f ms\n", launchers + 1, folders,
              found.has_value(), scan_ms);

  // A candidate without FFmpeg: the depth limit against an unbounded search.
  fs::remove(shotcut / "d0/d0/d0/ffmpeg");
  t0 = Clock::now();
  auto miss = find_ffmpeg_in(shotcut, 4);
  const double bounded_ms = ms_since(t0);
  t0 = Clock::now();
  auto miss_deep = find_ffmpeg_in(shotcut, 1000);
  const double unbounded_ms = ms_since(t0);
  std::printf("candidate miss: depth 4=%.2f ms unbounded (baseline)=%.2f ms ratio=%.3f%s\n", bounded_ms,
              unbounded_ms, unbounded_ms > 0 ? bounded_ms / unbounded_ms : 0.0,
              miss || miss_deep ? " (unexpected hit)" : "");
  fs::remove_all(root);
  return found ? 0 : 1;
}
