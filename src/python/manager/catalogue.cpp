/*
 * Fetches a JSON document from an http or https URL with libcurl and caps its size. The body lands
 * in a Sink that on_data fills; both on_data and the CURLOPT_MAXFILESIZE_LARGE option enforce the
 * byte limit. After the transfer, the result is checked in order: size overrun, transport error,
 * then a non-2xx status, then JSON parsing. Each failure becomes its own error text.
 */
#include "python/manager/catalogue.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lib/commands/json_parse.hpp"

namespace fennlow::python {

using Json = nlohmann::ordered_json;

namespace {

// Shared with on_data through CURLOPT_WRITEDATA; too_large tells a refusal by the callback apart
// from other write errors.
struct Sink {
  std::string body;
  std::size_t limit = 0;
  bool too_large = false;
};

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Counts the bytes already held plus this chunk: with limit 1048576 and body 1048000, a
  // 1000-byte chunk makes 1049000, so it is refused.
  if (sink->body.size() + n > sink->limit) {
    sink->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  sink->body.append(data, n);
  return n;
}

struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

Result<Json> fetch_catalogue(const std::string& url, std::chrono::milliseconds timeout, std::size_t limit) {
  static std::once_flag global;
  // Runs curl_global_init once per process, even when callers race, and before any curl_easy_init.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error{"无法创建 HTTP 客户端"};

  Sink sink;
  sink.limit = limit;
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl's timeout handling free of signals, which matters when other threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Fennlow-Video-Editor");
  // Refuses early when the server announces a larger size; on_data still covers bodies sent
  // without a length.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);

  CURLcode rc = curl_easy_perform(c);
  // Both overrun paths give one message; limit >> 20 rounds down to whole MiB, so 5 MiB plus 100
  // bytes shows 5.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error{"请求失败: 响应超过 " + std::to_string(limit >> 20) + " MiB 上限"};
  }
  // Prefers the detailed text libcurl wrote into errbuf, else the generic text for the code.
  if (rc != CURLE_OK) return Error{std::string("请求失败: ") + (errbuf[0] ? errbuf : curl_easy_strerror(rc))};
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status >= 300) return Error{"请求失败: HTTP " + std::to_string(status)};
  auto parsed = parse_json_limited<Json>(sink.body);
  if (!parsed) return Error{"解析 JSON 失败: " + parsed.error()};
  return parsed;
}

}  // namespace fennlow::python
