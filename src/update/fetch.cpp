/*
 * Downloads bodies over libcurl under a FetchPolicy and hashes files with libsodium. transfer
 * drives each request and follows redirects itself, calling check_address on the first address and
 * on every Location before requesting it. One Sink is shared by the write callback on_body and the
 * progress callback on_tick for a transfer. on_body bounds, stores and reports the body, and
 * on_tick polls the cancel flag. Both only set flags, which transfer reads after curl_easy_perform
 * returns to pick the error. fetch_text points the Sink at a string and download_file at a file
 * whose size it then checks exactly; file_sha256 reads a file back so it can be compared with a
 * manifest.
 */
#include "update/fetch.hpp"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#include <curl/curl.h>
#include <sodium.h>

namespace fennlow::update {

namespace fs = std::filesystem;

namespace {

// Hops 0 to 4 may redirect; a 3xx answer on hop 5 fails the transfer, so at most five redirects
// are followed.
constexpr int kMaxRedirects = 5;

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

CurlHandle new_handle() {
  // The function-local static makes curl_global_init run once, the first time any handle is made,
  // before curl_easy_init.
  static CurlGlobal global;
  return CurlHandle(curl_easy_init(), &curl_easy_cleanup);
}

// Returns an empty string when the part is missing or curl cannot give it, so check_address
// compares "" and refuses.
std::string url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

// Where one transfer writes its body, and when it stops.
struct Sink {
  // The easy handle of the hop in progress; transfer resets it on each hop so on_body reads that
  // hop's status.
  CURL* handle = nullptr;
  std::uint64_t limit = 0;
  // Only passed on to progress as its second argument; fetch_text leaves it at 0.
  std::uint64_t total = 0;
  std::uint64_t received = 0;
  bool over_limit = false;
  // Destination: text is used when set, else file; with neither, bytes are counted but dropped.
  std::string* text = nullptr;
  std::ofstream* file = nullptr;
  bool write_failed = false;
  const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
  const std::atomic<bool>* cancel = nullptr;
  bool cancelled = false;
};

// Curl's write callback. Returning anything other than n makes curl abort with a write error, so
// each abort first sets a flag telling transfer why. Example: with limit 1001 and received 900, a
// 200-byte chunk gives 1100 > 1001, so none of it is written and over_limit is set.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  // The body of a redirect is not the answer.
  long status = 0;
  curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
  // Returning n lets the 3xx answer complete without writing, counting or reporting its body, so
  // transfer can read its Location.
  if (status >= 300 && status < 400) return n;
  if (sink->received + n > sink->limit) {
    sink->over_limit = true;
    return 0;
  }
  if (sink->text) {
    sink->text->append(data, n);
  } else if (sink->file) {
    sink->file->write(data, static_cast<std::streamsize>(n));
    // The stream state is checked after each write, so a failed write stops the transfer at once.
    if (!*sink->file) {
      sink->write_failed = true;
      return 0;
    }
  }
  sink->received += n;
  // progress is a pointer to a std::function that may itself be empty; both are checked.
  if (sink->progress && *sink->progress) (*sink->progress)(sink->received, sink->total);
  return n;
}

// Curl's progress callback; a nonzero return aborts the transfer, and the cancelled flag tells
// transfer that the abort was a cancel.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->cancel && sink->cancel->load()) {
    sink->cancelled = true;
    return 1;
  }
  return 0;
}

// One transfer, following redirects by hand so that each address is checked
// before it is requested.
Result<void> transfer(std::string url, Sink& sink, const FetchPolicy& policy) {
  // Each pass is one hop: the address is checked, a fresh handle is made, and a 3xx answer
  // replaces url with its target and loops.
  for (int hop = 0;; ++hop) {
    if (auto ok = check_address(url, policy); !ok) return ok;
    auto curl = new_handle();
    if (!curl) return Error{"无法初始化 libcurl"};
    CURL* c = curl.get();
    sink.handle = c;
    std::array<char, CURL_ERROR_SIZE> error{};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // Curl also refuses other schemes itself, a second guard beside check_address.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, policy.allow_loopback_http ? "http,https" : "https");
    // Curl must not follow Location itself, or the target would be fetched without passing
    // check_address.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // HTTP statuses of 400 and above fail the transfer instead of being stored as the body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error.data());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, policy.connect_timeout_s);
    // Together with the next option: under 1024 bytes per second for stall_timeout_s seconds
    // aborts the transfer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, policy.stall_timeout_s);
    // Lets curl refuse a Content-Length larger than the limit before any byte is written.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Fennlow-Updater");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    const CURLcode rc = curl_easy_perform(c);

    // A cancel or a callback abort also makes curl return an error code, so the flags are read
    // before rc to report the real cause.
    if (sink.cancelled) return Error{"下载已取消"};
    if (rc == CURLE_FILESIZE_EXCEEDED) sink.over_limit = true;  // announced before any byte came
    if (sink.over_limit) {
      return Error{"下载超过大小上限 (" + std::to_string(sink.limit) + " 字节)，已停止: " + url};
    }
    if (sink.write_failed) return Error{"无法写入下载的文件"};
    if (rc == CURLE_PARTIAL_FILE) return Error{"下载不完整: 连接在传完之前断开了: " + url};
    if (rc != CURLE_OK) {
      // The error buffer is used when curl filled it; otherwise the generic text for rc.
      return Error{"下载失败: " + std::string(error[0] ? error.data() : curl_easy_strerror(rc)) + ": " + url};
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 300 && status < 400) {
      char* location = nullptr;
      // The redirect target is not requested here; the next hop checks it first.
      curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
      if (!location) return Error{"下载失败: 重定向没有目标地址: " + url};
      if (hop >= kMaxRedirects) return Error{"下载失败: 重定向次数过多: " + url};
      url = location;
      continue;
    }
    return {};
  }
}

}  // namespace

Result<void> check_address(const std::string& url, const FetchPolicy& policy) {
  UrlHandle u(curl_url(), &curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return Error{"更新地址无效: " + url};
  }
  const std::string scheme = url_part(u.get(), CURLUPART_SCHEME);
  if (scheme == "https") return {};
  const std::string host = url_part(u.get(), CURLUPART_HOST);
  if (scheme == "http" && policy.allow_loopback_http && (host == "127.0.0.1" || host == "localhost")) return {};
  return Error{"已拒绝非 HTTPS 的更新地址: " + url};
}

// The body is collected in memory, with no progress or cancel attached.
Result<std::string> fetch_text(const std::string& url, std::size_t limit, const FetchPolicy& policy) {
  std::string body;
  Sink sink;
  sink.limit = limit;
  sink.text = &body;
  if (auto done = transfer(url, sink, policy); !done) return Error{done.error()};
  return body;
}

Result<void> download_file(const std::string& url, const fs::path& target, std::uint64_t expected_size,
                           const FetchPolicy& policy,
                           const std::function<void(std::uint64_t, std::uint64_t)>& progress,
                           const std::atomic<bool>& cancel) {
  std::error_code ec;
  // Errors here are ignored; a missing folder makes the open below fail and report it.
  fs::create_directories(target.parent_path(), ec);
  Result<void> done;
  std::uint64_t received = 0;
  {
    std::ofstream file(target, std::ios::binary | std::ios::trunc);
    if (!file) return Error{"无法创建下载文件: " + target.string()};
    // The block closes the stream before the size check and the removal, and copies received out
    // before the Sink goes away. Example: expected 1000 gives limit 1001. A 1001-byte body fits
    // the sink and is caught by the exact comparison below, while a 1002-byte body trips
    // over_limit.
    Sink sink;
    // One byte more than announced, so that a longer body is seen as such.
    sink.limit = expected_size + 1;
    sink.total = expected_size;
    sink.file = &file;
    sink.progress = &progress;
    sink.cancel = &cancel;
    done = transfer(url, sink, policy);
    received = sink.received;
    // Replaces the transfer's generic limit text with a size mismatch against the manifest.
    if (sink.over_limit) {
      done = Error{"安装包大小不符: 比发布清单写的 " + std::to_string(expected_size) + " 字节大，已停止下载"};
    }
    file.close();
    // close flushes buffered bytes, so a write failure may show only here.
    if (done && !file) done = Error{"无法写入下载的文件: " + target.string()};
  }
  // The size must match exactly; more than expected can only be the one extra byte the limit lets
  // through.
  if (done && received != expected_size) {
    done = received < expected_size
               ? Error{"下载不完整: 收到 " + std::to_string(received) + " 字节，应为 " +
                       std::to_string(expected_size) + " 字节"}
               : Error{"安装包大小不符: 比发布清单写的 " + std::to_string(expected_size) + " 字节大"};
  }
  // Any failure removes the partial file; errors from remove are ignored.
  if (!done) fs::remove(target, ec);
  return done;
}

// Reads in 64 KiB chunks. The last read comes up short and sets eof and fail, but gcount still
// reports its bytes, so they are hashed before the loop ends; bad() then tells a read error apart
// from end of file.
Result<std::string> file_sha256(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"无法读取文件: " + path.string()};
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::array<char, 1 << 16> buffer{};
  while (in) {
    in.read(buffer.data(), buffer.size());
    const auto n = in.gcount();
    if (n > 0) {
      crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                static_cast<unsigned long long>(n));
    }
  }
  if (in.bad()) return Error{"无法读取文件: " + path.string()};
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  // Two hex characters per byte plus the terminating NUL that sodium_bin2hex writes; its output is
  // lower-case, the form the manifest is stored in.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> hex{};
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  return std::string(hex.data());
}

}  // namespace fennlow::update
