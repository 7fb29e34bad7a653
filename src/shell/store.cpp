#include "shell/store.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace fennlow::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxNameLength = 128;

std::string os_error(int err) { return std::system_category().message(err); }

// Writes `text` to `path` and forces it to the disk before returning.
Result<void> write_durably(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Error{os_error(errno)};
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  int err = ok ? 0 : errno;
  if (ok && std::fflush(f) != 0) ok = false, err = errno;
#ifndef _WIN32
  if (ok && ::fsync(::fileno(f)) != 0) ok = false, err = errno;
#endif
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) return Error{os_error(err)};
  return {};
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path folder) : folder_(std::move(folder)) {}

Result<void> KeyValueStore::check_name(const std::string& store) {
  bool ok = !store.empty() && store.size() <= kMaxNameLength && store.front() != '.';
  for (char c : store) {
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_';
    if (!allowed) ok = false;
  }
  if (!ok) return Error{"存储名称无效: " + store};
  return {};
}

Result<json> KeyValueStore::load(const std::string& store) {
  if (auto named = check_name(store); !named) return Error{named.error()};
  fs::path path = folder_ / store;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    if (ec) return Error{"读取存储失败: " + ec.message()};
    return json::object();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error{"读取存储失败: " + os_error(errno)};
  std::stringstream buf;
  buf << in.rdbuf();
  json object = json::parse(buf.str(), nullptr, /*allow_exceptions=*/false);
  // A damaged file is reported and left untouched: overwriting it would
  // throw away whatever the user still had in it.
  if (object.is_discarded() || !object.is_object()) {
    return Error{"存储文件已损坏: " + path.string()};
  }
  return object;
}

Result<void> KeyValueStore::save(const std::string& store, const json& object) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Error{"写入存储失败: " + ec.message()};

  static std::atomic<unsigned> counter{0};
  fs::path final_path = folder_ / store;
  fs::path temp_path = folder_ / ("." + store + ".tmp" + std::to_string(counter++));
  if (auto written = write_durably(temp_path, object.dump(2)); !written) {
    fs::remove(temp_path, ec);
    return Error{"写入存储失败: " + written.error()};
  }
  fs::rename(temp_path, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp_path, ignored);
    return Error{"写入存储失败: " + ec.message()};
  }
  return {};
}

Result<std::optional<json>> KeyValueStore::get(const std::string& store, const std::string& key) {
  std::lock_guard lock(mu_);
  auto object = load(store);
  if (!object) return Error{object.error()};
  auto it = object->find(key);
  if (it == object->end()) return std::optional<json>{};
  return std::optional<json>{*it};
}

Result<void> KeyValueStore::set(const std::string& store, const std::string& key, const json& value) {
  std::lock_guard lock(mu_);
  auto object = load(store);
  if (!object) return Error{object.error()};
  (*object)[key] = value;
  return save(store, *object);
}

Result<bool> KeyValueStore::remove(const std::string& store, const std::string& key) {
  std::lock_guard lock(mu_);
  auto object = load(store);
  if (!object) return Error{object.error()};
  if (object->erase(key) == 0) return false;
  if (auto saved = save(store, *object); !saved) return Error{saved.error()};
  return true;
}

Result<std::vector<std::string>> KeyValueStore::keys(const std::string& store) {
  std::lock_guard lock(mu_);
  auto object = load(store);
  if (!object) return Error{object.error()};
  std::vector<std::string> out;
  for (auto& [k, v] : object->items()) out.push_back(k);
  return out;
}

}  // namespace fennlow::shell
