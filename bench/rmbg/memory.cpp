// Background removal's memory: the resident size of a running
// `fennlow --serve` when idle, right after one removal of a 1280x960 photo
// (birefnet_run_inference over the real transport, binary form), and after
// the idle monitor has unloaded the model (60 s without use, checked every
// 10 s). The target: back within 10 MB of idle. Not a test; it waits for the
// real unload, so a round takes about 75 s.
//
//   bench_rmbg_memory [path to fennlow] [rounds]
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <sstream>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ipc/envelope.hpp"
#include "serve_host.hpp"
#include "test_client.hpp"

namespace fs = std::filesystem;
using fennlow::bench::load_average;
using fennlow::bench::status_kb;

namespace {

constexpr int kW = 1280, kH = 960;

double mb(long kb) { return double(kb) / 1024.0; }

// Where the resident memory sits: RSS summed by mapping (a file, [heap],
// [stack], or anonymous), the largest first.
std::string resident_by_mapping(pid_t pid, int top) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::map<std::string, long> kb;
  std::string line, name;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      std::istringstream f(line);
      std::string range, perms, offset, dev, inode;
      f >> range >> perms >> offset >> dev >> inode;
      std::getline(f, name);
      name.erase(0, name.find_first_not_of(' '));
      if (name.empty()) name = "(anonymous)";
      else name = fs::path(name).filename().string();
    } else if (line.rfind("Rss:", 0) == 0) {
      kb[name] += std::stol(line.substr(4));
    }
  }
  std::vector<std::pair<long, std::string>> sorted;
  for (auto& [n, k] : kb) sorted.emplace_back(k, n);
  std::sort(sorted.rbegin(), sorted.rend());
  std::string out;
  for (int i = 0; i < top && i < int(sorted.size()); ++i) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s%s %.1f MB", i ? ", " : "", sorted[i].second.c_str(), mb(sorted[i].first));
    out += buf;
  }
  return out;
}

// The photo as raw RGBA, decoded by FFmpeg once.
std::vector<std::uint8_t> photo(const fs::path& dir) {
  const fs::path raw = dir / "photo.rgba";
  if (!fs::exists(raw)) {
    const std::string cmd = "ffmpeg -v error -y -i /usr/lib/python3/dist-packages/skimage/data/retina.jpg -vf "
                            "crop=" + std::to_string(kW) + ":" + std::to_string(kH) +
                            " -pix_fmt rgba -f rawvideo '" + raw.string() + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::cerr << "cannot decode the photo\n";
      std::exit(1);
    }
  }
  std::ifstream in(raw, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string exe = argc > 1 ? argv[1] : FENNLOW_EXE;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
  const fs::path dir = fs::temp_directory_path() / ("fennlow-bench-rmbg-memory-" + std::to_string(getpid()));
  fs::create_directories(dir / "home");
  const auto pixels = photo(dir);

  auto host = fennlow::bench::start_host(exe, (dir / "home").string());
  if (!host.port) {
    std::cerr << "cannot start " << exe << "\n";
    return 1;
  }
  namespace t = fennlow::ipc::testing;
  t::Client client(host.port);
  const t::Headers json = {{"Authorization", "Bearer " + host.token}, {"Content-Type", "application/json"}};
  const t::Headers bin = {{"Authorization", "Bearer " + host.token},
                          {"Content-Type", fennlow::ipc::kEnvelopeContentType}};
  client.request("POST", "/ipc/native_exists", R"({"path":"/"})", json);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // start-up work settles
  const long idle = status_kb(host.pid, "VmRSS:");
  std::printf("load average %.1f\n", load_average());
  std::printf("idle: RSS %.1f MB (%s)\n", mb(idle), resident_by_mapping(host.pid, 5).c_str());

  const std::string args =
      R"({"filename":"bench","quality":0,"input":{"type":"image","data":{"bytes":{"$blob":0},"width":)" +
      std::to_string(kW) + R"(,"height":)" + std::to_string(kH) + "}}}";
  int status = 0;
  for (int round = 1; round <= rounds; ++round) {
    const std::string body = fennlow::ipc::encode_envelope(args, {&pixels});
    auto r = client.request("POST", "/ipc/birefnet_run_inference", body, bin);
    if (r.status != 200) {
      std::cerr << "removal failed: " << r.body << "\n";
      status = 1;
      break;
    }
    const long after_run = status_kb(host.pid, "VmRSS:");
    const long peak = status_kb(host.pid, "VmHWM:");
    // The monitor unloads 60 s after the last use, on its next 10 s tick.
    const auto t0 = std::chrono::steady_clock::now();
    long after_unload = after_run;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(80)) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      after_unload = status_kb(host.pid, "VmRSS:");
    }
    std::printf("round %d (%dx%d, level 0): after the run %.1f MB (peak %.1f MB), after the unload %.1f MB; "
                "unload minus idle %+.1f MB (target within 10 MB) | load average %.1f\n",
                round, kW, kH, mb(after_run), mb(peak), mb(after_unload), mb(after_unload - idle),
                load_average());
    std::printf("  after the unload: %s\n", resident_by_mapping(host.pid, 6).c_str());
  }
  fennlow::bench::stop_host(host);
  fs::remove_all(dir);
  return status;
}
