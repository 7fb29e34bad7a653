// Sends a 1280x720 RGBA frame (3,686,400 bytes) to native_write_binary
// through the real transport of running `fennlow --serve` hosts, as a JSON
// number array and in the binary call form, and prints MB/s for each and
// each host's peak memory growth. The baseline is what a Python user would
// reach for: json.loads + bytes() on the same JSON body in Debian's
// /usr/bin/python3. The three run in turn, round by round.
//
//   bench_ipc [path to fennlow] [rounds]
#include <algorithm>
#include <chrono>
#include <memory>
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

// One series of timings: wall seconds and CPU seconds per call.
struct Series {
  std::vector<double> wall, cpu;
};

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (std::size_t i = 0; i < a.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// A host ready for calls of one form; its own process, so its peak memory is
// its own.
struct HostUnderTest {
  Host host;
  std::unique_ptr<fennlow::ipc::testing::Client> client;
  fennlow::ipc::testing::Headers headers;
  const std::string* body = nullptr;
  long hwm_before_kb = 0, hwm_after_kb = 0;
  Series series;

  void call() {
    const auto t0 = Clock::now();
    auto r = client->request("POST", "/ipc/native_write_binary", *body, headers);
    series.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    if (r.status != 200) {
      std::cerr << "call failed: " << r.status << " " << r.body << std::endl;
      std::exit(1);
    }
  }
  // The host's CPU seconds per call: the host idles between its calls, and
  // the kernel counts in ticks too coarse for one fast call.
  double cpu0 = 0;
  double cpu_per_call() const { return (cpu_seconds(host.pid) - cpu0) / static_cast<double>(series.wall.size()); }
  // Stops the host and returns its peak memory growth in frames.
  double stop() {
    hwm_after_kb = status_kb(host.pid, "VmHWM:");
    stop_host(host);
    return static_cast<double>(hwm_after_kb - hwm_before_kb) * 1024.0 / kFrame;
  }
};

void start(HostUnderTest& h, const std::string& exe, const std::string& home, const std::string& content_type,
           const std::string& body) {
  h.host = start_host(exe, home);
  if (!h.host.port) {
    std::cerr << "cannot start " << exe << std::endl;
    std::exit(1);
  }
  h.client = std::make_unique<fennlow::ipc::testing::Client>(h.host.port);
  h.headers = {{"Authorization", "Bearer " + h.host.token}, {"Content-Type", content_type}};
  h.body = &body;
  // Warm up with a small call so start-up memory is in the baseline.
  h.client->request("POST", "/ipc/native_exists", R"({"path":"/"})",
                    {{"Authorization", "Bearer " + h.host.token}, {"Content-Type", "application/json"}});
  h.hwm_before_kb = status_kb(h.host.pid, "VmHWM:");
  h.cpu0 = cpu_seconds(h.host.pid);
}

// The baseline a Python user would reach for: Debian's /usr/bin/python3 with
// json.loads and bytes() on the same body, one decode per line read.
const char* kPythonBaseline = R"(
import json, resource, sys, time
body = open(sys.argv[1], "rb").read()
size = int(sys.argv[2])
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
for _ in sys.stdin:
    c0, t0 = time.process_time(), time.perf_counter()
    data = bytes(json.loads(body)["data"])
    c, t = time.process_time() - c0, time.perf_counter() - t0
    assert len(data) == size
    del data
    print(t, c, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base, flush=True)
)";

struct PythonBaseline {
  pid_t pid = -1;
  FILE* to = nullptr;
  FILE* from = nullptr;
  Series series;
  double growth_frames = 0;

  void start(const std::string& script, const std::string& body_path) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::exit(1);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl("/usr/bin/python3", "python3", script.c_str(), body_path.c_str(), std::to_string(kFrame).c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = fdopen(in[1], "w");
    from = fdopen(out[0], "r");
  }
  void round() {
    std::fputs("go\n", to);
    std::fflush(to);
    double wall = 0, cpu = 0, growth_kb = 0;
    if (std::fscanf(from, "%lf %lf %lf", &wall, &cpu, &growth_kb) != 3) {
      std::cerr << "the Python baseline failed" << std::endl;
      std::exit(1);
    }
    series.wall.push_back(wall);
    series.cpu.push_back(cpu);
    growth_frames = growth_kb * 1024.0 / kFrame;
  }
  void stop() {
    std::fclose(to);
    std::fclose(from);
    waitpid(pid, nullptr, 0);
  }
};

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
  const std::string bin_body =
      fennlow::ipc::encode_envelope(R"({"path":")" + home + R"(/frame.rgba","data":{"$blob":0}})", {&frame});
  const std::string body_path = home + "/body.json";
  const std::string script_path = home + "/baseline.py";
  std::ofstream(body_path, std::ios::binary) << json_body;
  std::ofstream(script_path) << kPythonBaseline;

  const double raw_mb_s = raw_tcp_mb_s(frame, calls);
  HostUnderTest json, bin;
  start(json, exe, home, "application/json", json_body);
  start(bin, exe, home, fennlow::ipc::kEnvelopeContentType, bin_body);
  PythonBaseline python;
  python.start(script_path, body_path);
  python.round();  // warm-up, not counted
  python.series = {};

  // The three in turn, the order rotating each round, so a change in the
  // machine's load hits all alike.
  for (int i = 0; i < calls; ++i) {
    for (int k = 0; k < 3; ++k) {
      switch ((i + k) % 3) {
        case 0: json.call(); break;
        case 1: python.round(); break;
        case 2: bin.call(); break;
      }
    }
  }
  const double json_cpu = json.cpu_per_call(), bin_cpu = bin.cpu_per_call();
  const double json_growth = json.stop(), bin_growth = bin.stop();
  python.stop();
  double py_cpu = 0;
  for (double c : python.series.cpu) py_cpu += c / static_cast<double>(python.series.cpu.size());

  auto mb_s = [](double seconds) { return kFrame / kMB / seconds; };
  auto row = [&](const char* name, const Series& s, double cpu, const char* target, double growth,
                 const char* growth_target) {
    std::printf("%-32s %9.1f %9.1f %9.1f %7s %9.2f fr %6s\n", name, mb_s(minimum(s.wall)), mb_s(median(s.wall)),
                mb_s(cpu), target, growth, growth_target);
  };
  std::printf("frame: 1280x720 RGBA = %zu bytes; JSON body %.1f MB; %d rounds, each one call of every kind in\n"
              "rotating order; MB/s of frame bytes; load average now %.1f\n",
              kFrame, json_body.size() / kMB, calls, load_average());
  std::printf("%-32s %9s %9s %9s %7s %12s %6s\n", "path", "wall best", "median", "CPU", "target", "peak growth",
              "target");
  std::printf("%-32s %9.1f %9s %9s %7s %12s %6s\n", "floor: raw TCP loopback", raw_mb_s, "-", "-", "-", "-", "-");
  row("baseline: python3 json.loads", python.series, py_cpu, "-", python.growth_frames, "-");
  row("POST /ipc JSON number array", json.series, json_cpu, ">=60", json_growth, "<=4");
  row("POST /ipc binary call form", bin.series, bin_cpu, ">=300", bin_growth, "<=4");
  std::printf("(wall: one call from send to answer, client and host sharing the machine; CPU: frame bytes per\n"
              " CPU second of the host for a whole call, of the baseline for the decode alone)\n");
  const auto json_vs_py = ratios(python.series.wall, json.series.wall);
  const auto bin_vs_json = ratios(json.series.wall, bin.series.wall);
  std::printf("speed ratios (above 1: the first is faster); wall round by round min / median, CPU overall:\n");
  std::printf("  JSON path vs python3 json.loads decode: wall %.2fx / %.2fx, CPU %.2fx\n", minimum(json_vs_py),
              median(json_vs_py), py_cpu / json_cpu);
  std::printf("  binary form vs JSON path:                wall %.2fx / %.2fx, CPU %.2fx\n", minimum(bin_vs_json),
              median(bin_vs_json), json_cpu / bin_cpu);
  std::printf("host VmHWM (kB): json %ld -> %ld, binary %ld -> %ld\n", json.hwm_before_kb, json.hwm_after_kb,
              bin.hwm_before_kb, bin.hwm_after_kb);
  for (const auto* f : {"/frame.rgba", "/body.json", "/baseline.py"}) std::remove((home + f).c_str());
  rmdir(home.c_str());
  return 0;
}
