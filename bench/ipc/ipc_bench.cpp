// Transport benchmark: 1, 4 and 8 MiB of bytes to native_write_binary
// through a running `fennlow --serve`, beside the floors measured in the same
// run from the same client:
//
//   raw TCP loopback     the same bytes over a plain socket to a sink that
//                        reads them into one reused buffer (bench_ws_sink)
//   bare WebSocket       the same bytes as one binary message to a textbook
//                        Beast server that reads them and answers "ok"
//                        (bench_ws_sink)
//
// and the host's paths, each one call from send to answer:
//
//   /ws                  the page's form: the call as text, its bytes as the
//                        binary message after it (web/src/bridge.js), with
//                        `scratch: true`, and with the default durable write
//   POST /ipc            the binary call form (envelope) with `scratch`, and
//                        the JSON number array (a reference, no floor)
//
// All run in turn, the order rotating each round, so a change in the
// machine's load hits all alike; ratios are taken round by round and printed
// as min / median. Targets: /ws >= 0.8x the bare server; POST /ipc binary
// >= 0.5x raw TCP.
//
//   bench_ipc [path to fennlow] [rounds] [--envelope] [--out folder]
//
// The host writes into a scratch folder on the disk of the temporary folder;
// --out names another (/dev/shm: memory only, the transport alone).
// --envelope sends the /ws calls as one envelope message each, the form
// pages used before they announced their attachments (to measure a host of
// that time; such a host also ignores `scratch`).
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ipc/byte_array_writer.hpp"
#include "ipc/envelope.hpp"
#include "serve_host.hpp"
#include "test_client.hpp"

namespace {

namespace beast = boost::beast;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using fennlow::bench::load_average;
using fennlow::bench::start_host;
using fennlow::bench::status_kb;
using fennlow::bench::stop_host;

constexpr double kMB = 1e6;

[[noreturn]] void die(const std::string& what) {
  std::cerr << what << std::endl;
  std::exit(1);
}

// bench_ws_sink in its own process; its ports are read from its first line.
struct Sink {
  pid_t pid = -1;
  int to = -1;  // closing it ends the sink
  std::uint16_t tcp_port = 0, ws_port = 0;

  explicit Sink(const std::string& exe) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) die("pipe");
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to = in[1];
    FILE* from = fdopen(out[0], "r");
    unsigned t = 0, w = 0;
    if (std::fscanf(from, "tcp %u ws %u", &t, &w) != 2) die("cannot start " + exe);
    std::fclose(from);
    tcp_port = static_cast<std::uint16_t>(t);
    ws_port = static_cast<std::uint16_t>(w);
  }
  ~Sink() {
    close(to);
    waitpid(pid, nullptr, 0);
  }
};

class RawTcp {
 public:
  explicit RawTcp(std::uint16_t port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) die("raw TCP connect");
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawTcp() { close(fd_); }
  void send_message(const std::vector<std::uint8_t>& bytes) {
    unsigned char len[4];
    for (int i = 0; i < 4; ++i) len[i] = static_cast<unsigned char>(bytes.size() >> (8 * i));
    iovec parts[2] = {{len, 4}, {const_cast<std::uint8_t*>(bytes.data()), bytes.size()}};
    std::size_t left = 4 + bytes.size();
    while (left > 0) {
      ssize_t n = writev(fd_, parts, 2);
      if (n <= 0) die("raw TCP send");
      left -= static_cast<std::size_t>(n);
      for (auto& p : parts) {
        const std::size_t used = std::min(p.iov_len, static_cast<std::size_t>(n));
        p.iov_base = static_cast<char*>(p.iov_base) + used;
        p.iov_len -= used;
        n -= static_cast<ssize_t>(used);
      }
    }
    char ack;
    if (recv(fd_, &ack, 1, 0) != 1) die("raw TCP answer");
  }

 private:
  int fd_ = -1;
};

class WsClient {
 public:
  WsClient(std::uint16_t port, const std::string& token) {
    ws_.next_layer().connect({net::ip::make_address_v4("127.0.0.1"), port});
    ws_.next_layer().set_option(tcp::no_delay(true));
    ws_.read_message_max(64u << 20);
    // Masks in large pieces (the default, 4 KiB, costs a system call each).
    ws_.write_buffer_bytes(1 << 20);
    if (!token.empty()) {
      ws_.set_option(beast::websocket::stream_base::decorator(
          [token](beast::websocket::request_type& req) { req.set("Authorization", "Bearer " + token); }));
    }
    ws_.handshake("127.0.0.1:" + std::to_string(port), token.empty() ? "/" : "/ws");
  }
  void text(const std::string& s) {
    ws_.text(true);
    ws_.write(net::buffer(s));
  }
  void binary(const void* data, std::size_t size) {
    ws_.binary(true);
    ws_.write(net::buffer(data, size));
  }
  std::string answer() {
    in_.consume(in_.size());
    ws_.read(in_);
    return beast::buffers_to_string(in_.data());
  }

 private:
  net::io_context ioc_;
  beast::websocket::stream<tcp::socket> ws_{ioc_};
  beast::flat_buffer in_;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

struct Path {
  std::string name;
  std::function<void()> call;
  std::vector<double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string exe = argc > 1 ? argv[1] : FENNLOW_EXE;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  bool envelope_form = false;
  std::string out_folder;
  for (int i = 3; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--envelope") envelope_form = true;
    if (a == "--out" && i + 1 < argc) out_folder = argv[++i];
  }
  signal(SIGPIPE, SIG_IGN);
  const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                     ("fennlow-bench-ipc-" + std::to_string(getpid()));
  std::filesystem::create_directories(home);

  Sink sink(FENNLOW_WS_SINK);
  auto host = start_host(exe, home.string());
  if (!host.port) die("cannot start " + exe);
  RawTcp raw(sink.tcp_port);
  WsClient bare(sink.ws_port, "");
  WsClient page(host.port, host.token);
  fennlow::ipc::testing::Client http(host.port);
  const fennlow::ipc::testing::Headers bin_headers = {{"Authorization", "Bearer " + host.token},
                                                      {"Content-Type", fennlow::ipc::kEnvelopeContentType}};
  const fennlow::ipc::testing::Headers json_headers = {{"Authorization", "Bearer " + host.token},
                                                       {"Content-Type", "application/json"}};
  // Warm up, so start-up memory is in the baseline.
  http.request("POST", "/ipc/native_exists", R"({"path":"/"})", json_headers);
  const long hwm_before = status_kb(host.pid, "VmHWM:");

  std::printf("%d rounds per size, each one call of every path in rotating order; MB/s of payload bytes from\n"
              "the median call (best call in brackets); load average now %.1f\n\n",
              rounds, load_average());
  std::printf("%-44s %9s %9s %18s %18s\n", "path", "MB/s", "(best)", "vs floor min/med", "target");

  std::mt19937 rng(42);
  int id = 0;
  for (const std::size_t mib : {1, 4, 8}) {
    const std::size_t size = mib << 20;
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const std::string out = out_folder.empty() ? (home / "out.bin").string() : out_folder + "/fennlow-bench-ipc.bin";
    const std::string json_body =
        R"({"path":")" + out + R"(","data":)" + fennlow::ipc::ByteArrayWriter::to_string(bytes) + "}";
    const std::string bin_body =
        fennlow::ipc::encode_envelope(R"({"path":")" + out + R"(","data":{"$blob":0},"scratch":true})", {&bytes});

    auto ws_call = [&](bool scratch) {
      const std::string args = R"({"path":")" + out + R"(","data":{"$blob":0})" + (scratch ? ",\"scratch\":true}" : "}");
      const std::string head = "{\"id\":" + std::to_string(++id) + ",\"cmd\":\"native_write_binary\"";
      if (envelope_form) {
        const std::string env = fennlow::ipc::encode_envelope(head + "}\n" + args, {&bytes});
        page.binary(env.data(), env.size());
      } else {
        page.text(head + ",\"blobs\":[" + std::to_string(size) + "]}\n" + args);
        page.binary(bytes.data(), bytes.size());
      }
      const std::string a = page.answer();
      if (a.find("\"ok\":null") == std::string::npos) die("/ws call failed: " + a);
    };
    auto post = [&](const std::string& body, const fennlow::ipc::testing::Headers& headers) {
      auto r = http.request("POST", "/ipc/native_write_binary", body, headers);
      if (r.status != 200) die("POST failed: " + std::to_string(r.status) + " " + r.body);
    };
    std::vector<Path> paths = {
        {"floor: raw TCP loopback", [&] { raw.send_message(bytes); }, {}},
        {"floor: bare WebSocket server", [&] {
           bare.binary(bytes.data(), bytes.size());
           bare.answer();
         }, {}},
        {"host /ws, scratch", [&] { ws_call(true); }, {}},
        {"host /ws, durable (default)", [&] { ws_call(false); }, {}},
        {"host POST /ipc binary form, scratch", [&] { post(bin_body, bin_headers); }, {}},
        {"host POST /ipc JSON number array", [&] { post(json_body, json_headers); }, {}},
    };
    for (auto& p : paths) p.call();  // warm-up, not counted
    for (int r = 0; r < rounds; ++r) {
      for (std::size_t k = 0; k < paths.size(); ++k) {
        Path& p = paths[(r + k) % paths.size()];
        const auto t0 = Clock::now();
        p.call();
        p.seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
      }
    }
    // Speed ratio of `p` against the floor `f`, round by round.
    auto vs = [&](const Path& p, const Path& f) {
      std::vector<double> r;
      for (int i = 0; i < rounds; ++i) r.push_back(f.seconds[i] / p.seconds[i]);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2fx / %.2fx", minimum(r), median(r));
      return std::string(buf);
    };
    const Path &tcp_floor = paths[0], &ws_floor = paths[1];
    std::printf("-- %zu MiB\n", mib);
    for (const Path& p : paths) {
      std::string ratio = "-", target = "-";
      if (&p == &tcp_floor || &p == &ws_floor) {
      } else if (p.name.rfind("host /ws", 0) == 0) {
        ratio = vs(p, ws_floor) + " ws";
        if (p.name.find("scratch") != std::string::npos) target = ">= 0.8x bare ws";
      } else {
        ratio = vs(p, tcp_floor) + " tcp";
        if (p.name.find("binary") != std::string::npos) target = ">= 0.5x raw TCP";
      }
      std::printf("%-44s %9.1f %9.1f %18s %18s\n", p.name.c_str(), size / kMB / median(p.seconds),
                  size / kMB / minimum(p.seconds), ratio.c_str(), target.c_str());
    }
    std::printf("%-44s %9s %9s %18s\n", "host /ws, scratch, against raw TCP", "", "", (vs(paths[2], tcp_floor) + " tcp").c_str());
  }
  const long hwm_after = status_kb(host.pid, "VmHWM:");
  std::printf("\nhost VmHWM (kB): %ld -> %ld (peak growth %.1f x the largest message)\n", hwm_before, hwm_after,
              (hwm_after - hwm_before) * 1024.0 / (8 << 20));
  stop_host(host);
  std::filesystem::remove_all(home);
  if (!out_folder.empty()) std::filesystem::remove(out_folder + "/fennlow-bench-ipc.bin");
  return 0;
}
