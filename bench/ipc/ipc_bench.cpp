// Sends a 1280x720 RGBA frame (3,686,400 bytes) to native_write_binary
// through the real transport of a running `fennlow --serve`, as a JSON
// number array and in the binary call form, and prints MB/s for each and
// the host's peak memory growth. Beside them, as a baseline, the same JSON
// decoded the obvious way (a JSON document, then a byte vector) in this
// process.
//
//   bench_ipc [path to fennlow] [calls per mode]
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <iostream>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/byte_array_writer.hpp"
#include "ipc/envelope.hpp"
#include "serve_host.hpp"
#include "test_client.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFrame = 1280 * 720 * 4;
constexpr double kMB = 1e6;

using fennlow::bench::cpu_seconds;
using fennlow::bench::load_average;
using fennlow::bench::start_host;
using fennlow::bench::status_kb;
using fennlow::bench::stop_host;
using Host = fennlow::bench::ServeHost;

struct Figures {
  double mb_s = 0;      // wall clock, client and host together
  double cpu_mb_s = 0;  // per CPU-second of the host
  double growth_frames = 0;
  long hwm_before_kb = 0, hwm_after_kb = 0;
};

// The machine's loopback floor: the same bytes over a plain TCP socket with
// blocking 4 MiB reads and nothing done with them.
double raw_tcp_mb_s(const std::vector<std::uint8_t>& frame, int calls) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listener, 1) != 0) return 0;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::thread sink([&] {
    int c = accept(listener, nullptr, nullptr);
    std::vector<char> buf(4 << 20);
    std::size_t total = 0;
    while (total < frame.size() * calls) {
      ssize_t n = recv(c, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
    send(c, "k", 1, 0);
    close(c);
  });
  int s = socket(AF_INET, SOCK_STREAM, 0);
  connect(s, reinterpret_cast<sockaddr*>(&addr), len);
  auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
      ssize_t n = send(s, frame.data() + sent, frame.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }
  char ack;
  recv(s, &ack, 1, 0);
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  sink.join();
  close(s);
  close(listener);
  return calls * frame.size() / kMB / secs;
}

Figures run_mode(const std::string& exe, const std::string& home, bool binary, int calls,
                 const std::vector<std::uint8_t>& frame, const std::string& json_body) {
  Host h = start_host(exe, home);
  if (!h.port) {
    std::cerr << "cannot start " << exe << std::endl;
    std::exit(1);
  }
  fennlow::ipc::testing::Client client(h.port);
  const fennlow::ipc::testing::Headers json_headers = {{"Authorization", "Bearer " + h.token},
                                                       {"Content-Type", "application/json"}};
  const fennlow::ipc::testing::Headers bin_headers = {{"Authorization", "Bearer " + h.token},
                                                      {"Content-Type", fennlow::ipc::kEnvelopeContentType}};
  const std::string target_path = home + "/frame.rgba";
  const std::string args = R"({"path":")" + target_path + R"(","data":{"$blob":0}})";
  const std::string bin_body = fennlow::ipc::encode_envelope(args, {&frame});

  // Warm up with a small call so start-up memory is in the baseline.
  client.request("POST", "/ipc/native_exists", R"({"path":"/"})", json_headers);
  Figures f;
  f.hwm_before_kb = status_kb(h.pid, "VmHWM:");
  const double cpu0 = cpu_seconds(h.pid);
  auto t0 = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto r = binary ? client.request("POST", "/ipc/native_write_binary", bin_body, bin_headers)
                    : client.request("POST", "/ipc/native_write_binary", json_body, json_headers);
    if (r.status != 200) {
      std::cerr << "call failed: " << r.status << " " << r.body << std::endl;
      std::exit(1);
    }
  }
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  f.hwm_after_kb = status_kb(h.pid, "VmHWM:");
  f.mb_s = calls * kFrame / kMB / secs;
  f.cpu_mb_s = calls * kFrame / kMB / std::max(cpu_seconds(h.pid) - cpu0, 1e-3);
  f.growth_frames = (f.hwm_after_kb - f.hwm_before_kb) * 1024.0 / kFrame;
  stop_host(h);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string exe = argc > 1 ? argv[1] : FENNLOW_EXE;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 20;
  char tmpl[] = "/tmp/fennlow-bench-XXXXXX";
  const std::string home = mkdtemp(tmpl);

  std::vector<std::uint8_t> frame(kFrame);
  std::mt19937 rng(42);
  for (auto& b : frame) b = static_cast<std::uint8_t>(rng());
  const std::string array = fennlow::ipc::ByteArrayWriter::to_string(frame);
  const std::string json_body = R"({"path":")" + home + R"(/frame.rgba","data":)" + array + "}";

  // Baseline: the same body as a JSON document, then a byte vector.
  long rss0 = status_kb(getpid(), "VmRSS:");
  const double self_cpu0 = cpu_seconds(getpid());
  auto t0 = Clock::now();
  double dom_peak_frames = 0;
  for (int i = 0; i < 5; ++i) {
    nlohmann::json doc = nlohmann::json::parse(json_body);
    long rss = status_kb(getpid(), "VmRSS:");
    dom_peak_frames = std::max(dom_peak_frames, (rss - rss0) * 1024.0 / kFrame);
    std::vector<std::uint8_t> bytes = doc["data"].get<std::vector<std::uint8_t>>();
    if (bytes.size() != kFrame) return 1;
  }
  const double dom_mb_s = 5 * kFrame / kMB / std::chrono::duration<double>(Clock::now() - t0).count();
  const double dom_cpu_mb_s = 5 * kFrame / kMB / std::max(cpu_seconds(getpid()) - self_cpu0, 1e-3);

  const double raw_mb_s = raw_tcp_mb_s(frame, calls);
  Figures json = run_mode(exe, home, false, calls, frame, json_body);
  Figures bin = run_mode(exe, home, true, calls, frame, json_body);

  std::printf("frame: 1280x720 RGBA = %zu bytes; JSON body %.1f MB; %d sequential calls per mode\n", kFrame,
              json_body.size() / kMB, calls);
  std::printf("%-34s %10s %12s %8s %14s %8s\n", "path", "MB/s", "MB/host-cpu-s", "target", "peak growth",
              "target");
  std::printf("%-34s %10.1f %12s %8s %14s %8s\n", "baseline: raw TCP loopback", raw_mb_s, "-", "-", "-", "-");
  std::printf("%-34s %10.1f %12.1f %8s %11.2f fr %8s\n", "baseline: JSON document decode", dom_mb_s, dom_cpu_mb_s, "-",
              dom_peak_frames, "-");
  std::printf("%-34s %10.1f %12.1f %8s %11.2f fr %8s\n", "POST /ipc JSON number array", json.mb_s, json.cpu_mb_s,
              ">=60", json.growth_frames, "<=4");
  std::printf("%-34s %10.1f %12.1f %8s %11.2f fr %8s\n", "POST /ipc binary call form", bin.mb_s, bin.cpu_mb_s,
              ">=300", bin.growth_frames, "<=4");
  std::printf("(MB/s: wall clock with client and host sharing the machine; MB/host-cpu-s: frame bytes per\n"
              " second of host CPU time, the rate with a free core; load average now %.1f)\n", load_average());
  std::printf("ratios (host CPU): JSON path %.2fx the document baseline; binary %.2fx the JSON path\n",
              json.cpu_mb_s / dom_cpu_mb_s, bin.cpu_mb_s / json.cpu_mb_s);
  std::printf("ratios (wall): binary %.2fx raw TCP; JSON %.2fx raw TCP\n", bin.mb_s / raw_mb_s, json.mb_s / raw_mb_s);
  std::printf("host VmHWM (kB): json %ld -> %ld, binary %ld -> %ld\n", json.hwm_before_kb, json.hwm_after_kb,
              bin.hwm_before_kb, bin.hwm_after_kb);
  std::string cleanup = home + "/frame.rgba";
  std::remove(cleanup.c_str());
  return 0;
}
