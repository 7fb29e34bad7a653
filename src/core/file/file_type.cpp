// Media types come from libmagic's signature database. Its extension list is
// incomplete for several media containers and sometimes leads with a rare
// spelling, so the usual extension is taken from, in order: our short list of
// usual spellings, libmagic's own extension list, the system's mime.types.
#include "core/file/file_type.hpp"

#include <magic.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "lib/log/log.hpp"
#include "platform/file.hpp"

namespace fennlow::file {

namespace {

constexpr const char* kUnknownMime = "application/octet-stream";

// Content checks that are not about leading signatures (text, encodings,
// JSON, CSV) stay off: a plain text file is "unrecognised".
constexpr int kMagicFlags = MAGIC_NO_CHECK_TEXT | MAGIC_NO_CHECK_ENCODING | MAGIC_NO_CHECK_JSON |
                            MAGIC_NO_CHECK_CSV | MAGIC_NO_CHECK_COMPRESS | MAGIC_NO_CHECK_ELF |
                            MAGIC_ERROR;

const std::unordered_map<std::string_view, std::string_view>& usual_extensions() {
  static const std::unordered_map<std::string_view, std::string_view> table = {
      {"image/jpeg", "jpg"},         {"image/tiff", "tif"},          {"image/svg+xml", "svg"},
      {"audio/mpeg", "mp3"},         {"audio/ogg", "ogg"},           {"video/ogg", "ogv"},
      {"audio/x-m4a", "m4a"},        {"audio/mp4", "m4a"},           {"video/mp4", "mp4"},
      {"video/x-m4v", "m4v"},        {"video/quicktime", "mov"},     {"video/x-matroska", "mkv"},
      {"video/webm", "webm"},        {"audio/webm", "webm"},         {"video/x-msvideo", "avi"},
      {"video/mpeg", "mpg"},         {"video/mp2t", "ts"},           {"video/MP2T", "ts"},
      {"video/x-flv", "flv"},        {"audio/x-wav", "wav"},         {"audio/wav", "wav"},
      {"audio/flac", "flac"},        {"audio/x-flac", "flac"},       {"audio/aac", "aac"},
      {"audio/x-hx-aac-adts", "aac"}, {"audio/x-aiff", "aiff"},      {"audio/amr", "amr"},
      {"application/zip", "zip"},    {"application/gzip", "gz"},     {"application/x-bzip2", "bz2"},
      {"application/x-xz", "xz"},    {"application/zstd", "zst"},    {"application/x-7z-compressed", "7z"},
      {"application/x-rar", "rar"},  {"application/vnd.rar", "rar"}, {"application/x-tar", "tar"},
      {"application/pdf", "pdf"},    {"application/x-dosexec", "exe"}, {"text/x-shellscript", "sh"},
      {"application/vnd.microsoft.portable-executable", "exe"},
  };
  return table;
}

// mime type -> first extension listed in /etc/mime.types.
const std::unordered_map<std::string, std::string>& system_mime_types() {
  static const std::unordered_map<std::string, std::string> table = [] {
    std::unordered_map<std::string, std::string> t;
    std::ifstream in("/etc/mime.types");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      std::string type, ext;
      if (fields >> type >> ext) t.emplace(type, ext);
    }
    return t;
  }();
  return table;
}

std::string usual_extension(const std::string& mime, const char* magic_ext) {
  if (auto it = usual_extensions().find(mime); it != usual_extensions().end()) return std::string(it->second);
  if (magic_ext && std::string_view(magic_ext) != "???") {
    std::string_view list(magic_ext);
    return std::string(list.substr(0, list.find('/')));
  }
  if (auto it = system_mime_types().find(mime); it != system_mime_types().end()) return it->second;
  return {};
}

bool is_unrecognised(std::string_view mime) {
  return mime.empty() || mime == kUnknownMime || mime.ends_with("x-empty") || mime.starts_with("text/plain");
}

// One pair of libmagic handles for the process; libmagic handles are not
// thread-safe, so calls are serialised.
class Magic {
 public:
  static Magic& instance() {
    static Magic m;
    return m;
  }

  FileType recognise(const void* data, std::size_t size) {
    std::lock_guard lock(mu_);
    if (!mime_ || !ext_ || size == 0) return {kUnknownMime, ""};
    const char* mime = magic_buffer(mime_, data, size);
    if (!mime) return {kUnknownMime, ""};
    // Only the type itself: some entries append remarks after a comma.
    std::string type(mime, std::strcspn(mime, ",; \t"));
    if (is_unrecognised(type)) return {kUnknownMime, ""};
    return {type, usual_extension(type, magic_buffer(ext_, data, size))};
  }

 private:
  Magic() {
    mime_ = open_db(MAGIC_MIME_TYPE);
    ext_ = open_db(MAGIC_EXTENSION);
  }
  ~Magic() {
    if (mime_) magic_close(mime_);
    if (ext_) magic_close(ext_);
  }

  static magic_t open_db(int kind) {
    magic_t m = magic_open(kind | kMagicFlags);
    if (!m) return nullptr;
    if (magic_load(m, nullptr) != 0) {
      log::Logger{"File"}.warn(std::string("magic database unavailable: ") + magic_error(m));
      magic_close(m);
      return nullptr;
    }
    return m;
  }

  std::mutex mu_;
  magic_t mime_ = nullptr;
  magic_t ext_ = nullptr;
};

}  // namespace

FileType recognise_bytes(const void* data, std::size_t size) { return Magic::instance().recognise(data, size); }

FileType recognise_file(const std::string& path) {
  // A regular file only: a named pipe or a device cannot stall the caller.
  auto file = platform::open_regular_file(path);
  if (!file) return {kUnknownMime, ""};
  char buf[kTypeSniffBytes];
  std::size_t got = 0;
  while (got < sizeof buf) {
    auto n = file->read_at(got, buf + got, sizeof buf - got);
    if (!n) return {kUnknownMime, ""};
    if (*n == 0) break;
    got += *n;
  }
  return recognise_bytes(buf, got);
}

}  // namespace fennlow::file
