// A small blocking HTTP client for exercising the server as a page or an
// attacker would (used by the tests and the benchmark).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fennlow::ipc::testing {

struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One keep-alive connection to 127.0.0.1:<port>. A "Host" header is added
// unless `headers` has one.
class Client {
 public:
  explicit Client(std::uint16_t port);
  ~Client();
  Reply request(const std::string& method, const std::string& target, const std::string& body = {},
                const Headers& headers = {});
  bool connected() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Reads a Server-Sent Events stream: each call returns the next "data:"
// value, or an empty string after `timeout_ms`.
class EventStream {
 public:
  // Returns once the server has confirmed the subscription.
  EventStream(std::uint16_t port, const std::string& token);
  ~EventStream();
  int status() const;
  std::string next(int timeout_ms = 5000);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace fennlow::ipc::testing
