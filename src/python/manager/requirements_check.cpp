/*
 * Answers two questions before pip runs. check_requirements runs an embedded Python script in the
 * given interpreter and turns its exit code and output lines into a RequirementsState.
 * probe_package_index sends one libcurl HEAD request to the index and reports only transport
 * failures. The two functions share no state except libcurl's global setup, which runs once per
 * process before the first handle is created.
 */
#include "python/manager/requirements_check.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <sstream>

#include "platform/process.hpp"

namespace fennlow::python {

namespace {

// Prints one unmet line per output line; exit 0 when everything is met,
// 1 when something is not, 2 when the check cannot tell.
constexpr const char* kCheckScript = R"PY(
import sys
from importlib import metadata
try:
    from packaging.requirements import Requirement
except ImportError:
    from pip._vendor.packaging.requirements import Requirement
missing = []
with open(sys.argv[1], encoding="utf-8-sig") as f:
    for raw in f:
        line = raw.split(" #", 1)[0].strip()
        if not line or line.startswith("#"):
            continue
        try:
            req = Requirement(line)
        except Exception:
            print(line)
            sys.exit(2)
        if req.url:
            print(line)
            sys.exit(2)
        if req.marker is not None and not req.marker.evaluate():
            continue
        try:
            version = metadata.version(req.name)
        except metadata.PackageNotFoundError:
            missing.append(line)
            continue
        if req.specifier and not req.specifier.contains(version, prereleases=True):
            missing.append(line)
print("\n".join(missing))
sys.exit(1 if missing else 0)
)PY";

// Deleter that lets a unique_ptr call curl_easy_cleanup on the handle on every return path of
// probe_package_index.
struct CurlFree {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Reports every byte as consumed. Returning less than size * count would make curl abort the
// transfer with a write error.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

}  // namespace

// Only a failure to run the interpreter is an Error. Exit 1 (unmet) and exit 2 (unreadable line)
// both come back as a state with satisfied false.
Result<RequirementsState> check_requirements(const std::string& python, const std::filesystem::path& requirements) {
  platform::ProcessOptions options;
  options.extra_env = {{"PYTHONUTF8", "1"}, {"PYTHONDONTWRITEBYTECODE", "1"}};
  // The script reads the file path as sys.argv[1], so the path has to come after the -c script
  // text.
  auto ran = platform::run_capture({python, "-I", "-c", kCheckScript, requirements.string()}, options);
  if (!ran) return Error{ran.error()};
  RequirementsState state;
  // Only exit code 0 counts as satisfied. Any other code, including a crash, reads as not
  // satisfied, so pip gets to decide.
  state.satisfied = ran->status.code == 0;
  std::istringstream lines(ran->out);
  // With nothing missing, the script prints an empty join, so the output is just "\n". getline
  // then yields one empty line, which is skipped, and missing stays empty. On exit 2 the single
  // line kept is the one the script could not read.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) state.missing.push_back(line);
  }
  return state;
}

Result<void> probe_package_index(const std::string& index_url, std::chrono::milliseconds timeout) {
  static std::once_flag global;
  // curl_global_init must run before any handle is made and must not run in parallel with itself;
  // call_once ensures both even across threads.
  std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return Error{"无法创建 HTTP 客户端"};
  // Zeroed so that errbuf[0] at the error return shows whether curl wrote a detailed message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, index_url.c_str());
  // Restricts the transfer to http and https, so an index address with any other scheme fails in
  // curl_easy_perform.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // HEAD request: no body is fetched. Because HTTP error statuses are not turned into failures
  // here, a 404 or 500 still returns success.
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Stops curl from using signals for its timeout, which would be unreliable in a multithreaded
  // process.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Fennlow-Video-Editor");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // Uses curl's detailed message when it wrote one, otherwise the generic text for the result
    // code.
    return Error{"无法连接软件包索引 " + index_url + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc))};
  }
  return {};
}

}  // namespace fennlow::python
