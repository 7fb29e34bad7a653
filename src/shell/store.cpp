/*
 * Implements KeyValueStore. Each public operation takes the mutex, reads the whole store file
 * through load, edits the JSON object in memory and, for changes, writes all of it back through
 * save. load checks the name and treats a missing file as an empty object; save refuses text over
 * the file cap and then replaces the file. The constructor sweeps leftover temporary files once.
 */
#include "shell/store.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "lib/commands/json_parse.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file.hpp"

namespace fennlow::shell {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxNameLength = 128;

// Temporary files of the store's former writer: ".<store>.tmp<N>".
bool is_legacy_temp_name(const std::string& name) {
  // Example: for ".ui.json.tmp42", rfind finds ".tmp" at 8; the name starts with a dot and only
  // digits follow, so it matches. ".tmp5" fails on at == 0, ".a.tmp" fails because nothing
  // follows, and "a.tmp1" fails because it has no leading dot.
  const auto at = name.rfind(".tmp");
  if (name.size() < 2 || name.front() != '.' || at == std::string::npos || at == 0 || at + 4 == name.size()) {
    return false;
  }
  return name.find_first_not_of("0123456789", at + 4) == std::string::npos;
}

}  // namespace

KeyValueStore::KeyValueStore(fs::path folder) : folder_(std::move(folder)) {
  // A write killed between writing and renaming left its temporary file.
  std::error_code ec;
  // Errors opening or stepping through the folder stop the sweep quietly; a folder that does not
  // exist yet just has nothing to sweep.
  for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ignored;
    if (is_legacy_temp_name(it->path().filename().string()) && it->is_regular_file(ignored)) {
      fs::remove(it->path(), ignored);
    }
  }
}

Result<void> KeyValueStore::check_name(const std::string& store) {
  // '/' is not an allowed character and a leading dot is refused, so a name is always one file
  // directly in the folder. "../../x.json" fails on its first character.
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
  // An error from exists is reported, which keeps it apart from a file that is simply absent.
  if (!fs::exists(path, ec)) {
    if (ec) return Error{"读取存储失败: " + ec.message()};
    return json::object();
  }
  auto text = platform::read_regular_file<std::string>(path.string(), kMaxStoreFile);
  if (!text) return Error{"读取存储失败: " + text.error()};
  auto object = parse_json_limited<json>(*text);
  // A damaged file is reported and left untouched: overwriting it would
  // throw away whatever the user still had in it.
  if (!object || !object->is_object()) {
    return Error{"存储文件已损坏: " + path.string()};
  }
  return std::move(*object);
}

// The name is not checked here; set and remove reach save only after load has checked it.
Result<void> KeyValueStore::save(const std::string& store, const json& object) {
  std::error_code ec;
  fs::create_directories(folder_, ec);
  if (ec) return Error{"写入存储失败: " + ec.message()};

  // Compact: indentation grows with the square of the nesting.
  const std::string text = object.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > kMaxStoreFile) return Error{"写入存储失败: 存储超过大小上限 (" + std::to_string(kMaxStoreFile) + " 字节)"};
  if (auto done = platform::replace_file((folder_ / store).string(), text.data(), text.size()); !done) {
    return Error{"写入存储失败: " + done.error()};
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
  // Checked before the store is read: the value alone may not exceed the cap.
  const std::size_t size = value.dump(-1, ' ', false, json::error_handler_t::replace).size();
  if (size > kMaxValueSize) {
    return Error{"存储值过大: " + std::to_string(size) + " 字节，上限 " + std::to_string(kMaxValueSize) + " 字节"};
  }
  // The lock is taken only after the size check, so an oversized value never holds it.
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
  // An absent key writes nothing and answers false.
  if (object->erase(key) == 0) return false;
  if (auto saved = save(store, *object); !saved) return Error{saved.error()};
  return true;
}

Result<std::vector<std::string>> KeyValueStore::keys(const std::string& store) {
  std::lock_guard lock(mu_);
  auto object = load(store);
  if (!object) return Error{object.error()};
  std::vector<std::string> out;
  // nlohmann::json keeps object keys sorted, so keys come back in alphabetical order.
  for (auto& [k, v] : object->items()) out.push_back(k);
  return out;
}

}  // namespace fennlow::shell
